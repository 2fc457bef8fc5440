// RecordList: a growable array of plain fixed-size records. A new list allocates room for one
// record on its first Append and then grows by one record per Append; records are moved byte
// for byte when the storage is reallocated. Only a list grown with ReserveGrowing holds spare
// room, which nothing reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/memory.h"

namespace inklayout {

template <typename Record>
struct RecordList {
  static_assert(std::is_trivially_copyable<Record>::value, "records are plain data");

  int32_t count = 0;
  int32_t capacity = 0;
  int32_t growBy = 1;
  int32_t initialCapacity = 1;
  Record* data = nullptr;

  Record& operator[](int32_t i) { return data[i]; }
  const Record& operator[](int32_t i) const { return data[i]; }
  Record* begin() { return data; }
  Record* end() { return data + count; }
  const Record* begin() const { return data; }
  const Record* end() const { return data + count; }
};

// Gives the list room for exactly `capacity` records, allocating its first block or moving the
// records to a block of that size. Returns false, with the list unchanged, when the storage
// cannot be had.
template <typename Record>
bool SetCapacity(RecordList<Record>& list, int32_t capacity) {
  void* moved = list.data == nullptr ? AllocateArray(capacity, sizeof(Record))
                                     : ReallocateArray(list.data, capacity, sizeof(Record));
  if (moved == nullptr) return false;
  list.data = static_cast<Record*>(moved);
  list.capacity = capacity;
  return true;
}

// Copies `record` to the end of the list and returns its index, or -1 when storage for it
// cannot be obtained (the list is then unchanged).
template <typename Record>
int32_t Append(RecordList<Record>& list, const Record& record) {
  if (list.data == nullptr) {
    if (!SetCapacity(list, list.initialCapacity)) return -1;
  } else if (list.count == list.capacity) {
    if (!SetCapacity(list, list.capacity + list.growBy)) return -1;
  }
  std::memcpy(static_cast<void*>(&list.data[list.count]), &record, sizeof(Record));
  return list.count++;
}

// For a stage that builds a long list in one go: makes room for one more record, reallocating
// with room to spare, half as much again, so that a list of n records costs O(log n)
// reallocations instead of n. The records are those that record-by-record growth would hold.
// Returns false, with the list unchanged, when the storage cannot be had.
template <typename Record>
bool ReserveGrowing(RecordList<Record>& list) {
  if (list.data == nullptr) return SetCapacity(list, list.initialCapacity);
  if (list.count < list.capacity) return true;
  if (list.capacity == INT32_MAX) return false;
  const int64_t spare = std::max<int64_t>(list.capacity / 2, 8);
  return SetCapacity(list, static_cast<int32_t>(std::min<int64_t>(int64_t{list.capacity} + spare, INT32_MAX)));
}

// Frees the storage; the list stays usable and keeps its growth settings.
template <typename Record>
void Release(RecordList<Record>& list) {
  if (list.data != nullptr) {
    FreeBytes(list.data);
    list.data = nullptr;
  }
  list.count = 0;
  list.capacity = 0;
}

}  // namespace inklayout
