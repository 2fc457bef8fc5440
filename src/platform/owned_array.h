// OwnedArray: the one owner of every array the analysis allocates. The storage comes from
// AllocateBytes (so failure injection reaches it) and goes back in exactly one place, when the
// array is released or destroyed, so a stage that fails half-way leaves nothing behind and
// frees nothing twice. Elements are default-constructed on allocation and destroyed on release;
// only arrays of plain records can be resized, since those move byte for byte.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/memory.h"

namespace inklayout {

template <typename T>
class OwnedArray {
 public:
  OwnedArray() = default;
  ~OwnedArray() { Release(); }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;

  // Replaces the contents with `count` new elements (plain records are left uninitialised).
  // False, and empty, when the storage cannot be had.
  bool Allocate(uint64_t count) {
    Release();
    data_ = static_cast<T*>(AllocateArray(count, sizeof(T)));
    if (data_ == nullptr) return false;
    count_ = count;
    if (!std::is_trivially_default_constructible<T>::value) {
      for (uint64_t i = 0; i < count; ++i) new (static_cast<void*>(data_ + i)) T();
    }
    return true;
  }

  // Grows or shrinks to `count` elements, keeping the first ones. False, with the array
  // unchanged, when the storage cannot be had.
  bool Resize(uint64_t count) {
    static_assert(std::is_trivially_copyable<T>::value, "only plain records move byte for byte");
    void* moved = data_ == nullptr ? AllocateArray(count, sizeof(T)) : ReallocateArray(data_, count, sizeof(T));
    if (moved == nullptr) return false;
    data_ = static_cast<T*>(moved);
    count_ = count;
    return true;
  }

  void Release() {
    if (data_ == nullptr) return;
    if (!std::is_trivially_destructible<T>::value) {
      for (uint64_t i = 0; i < count_; ++i) data_[i].~T();
    }
    FreeBytes(data_);
    data_ = nullptr;
    count_ = 0;
  }

  T* get() const { return data_; }
  T& operator[](int64_t i) const { return data_[i]; }
  uint64_t size() const { return count_; }

 private:
  T* data_ = nullptr;
  uint64_t count_ = 0;
};

}  // namespace inklayout
