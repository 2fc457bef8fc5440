// RecordList: a growable array of plain fixed-size records. A new list allocates room for one
// record on its first Append and then grows by one record per Append, so it never holds spare
// capacity; records are moved byte for byte when the storage is reallocated.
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

// Copies `record` to the end of the list and returns its index, or -1 when storage for it
// cannot be obtained (the list is then unchanged).
template <typename Record>
int32_t Append(RecordList<Record>& list, const Record& record) {
  if (list.data == nullptr) {
    void* fresh = AllocateArray(list.initialCapacity, sizeof(Record));
    if (fresh == nullptr) return -1;
    list.data = static_cast<Record*>(fresh);
    list.capacity = list.initialCapacity;
  } else if (list.count == list.capacity) {
    const int32_t grown = list.capacity + list.growBy;
    void* moved = ReallocateArray(list.data, grown, sizeof(Record));
    if (moved == nullptr) return -1;
    list.data = static_cast<Record*>(moved);
    list.capacity = grown;
  }
  std::memcpy(static_cast<void*>(&list.data[list.count]), &record, sizeof(Record));
  return list.count++;
}

// For a stage that builds a long list in one go: makes room for one more record, reallocating
// with room to spare, half as much again, so that a list of n records costs O(log n)
// reallocations instead of n. The stage then calls FitToCount, which leaves the list exactly as
// record-by-record growth would have (capacity equal to count). Returns false, with the list
// unchanged, when the storage cannot be had.
template <typename Record>
bool ReserveGrowing(RecordList<Record>& list) {
  if (list.data == nullptr) {
    void* fresh = AllocateArray(list.initialCapacity, sizeof(Record));
    if (fresh == nullptr) return false;
    list.data = static_cast<Record*>(fresh);
    list.capacity = list.initialCapacity;
  } else if (list.count == list.capacity) {
    if (list.capacity == INT32_MAX) return false;
    const int64_t spare = std::max<int64_t>(list.capacity / 2, 8);
    const int32_t grown = static_cast<int32_t>(std::min<int64_t>(int64_t{list.capacity} + spare, INT32_MAX));
    void* moved = ReallocateArray(list.data, grown, sizeof(Record));
    if (moved == nullptr) return false;
    list.data = static_cast<Record*>(moved);
    list.capacity = grown;
  }
  return true;
}

// Gives back the room ReserveGrowing left. Returns false, with the list unchanged, when the
// smaller block cannot be had, which the stage treats like any failed allocation.
template <typename Record>
bool FitToCount(RecordList<Record>& list) {
  if (list.data == nullptr || list.count == 0 || list.count == list.capacity) return true;
  void* fitted = ReallocateArray(list.data, list.count, sizeof(Record));
  if (fitted == nullptr) return false;
  list.data = static_cast<Record*>(fitted);
  list.capacity = list.count;
  return true;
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
