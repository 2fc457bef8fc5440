// The structure layer's containers allocate through the library's heap functions, so that the
// failure-injection and heap-accounting hooks reach them like every other allocation. A failed
// allocation throws std::bad_alloc, which the exported calls turn into INKLAYOUT_NO_MEMORY.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "platform/memory.h"

namespace inklayout {
namespace structure {

template <class T>
struct HeapAllocator {
  using value_type = T;

  HeapAllocator() = default;
  template <class U>
  HeapAllocator(const HeapAllocator<U>&) {}  // NOLINT: converting, as allocators are

  T* allocate(std::size_t count) {
    void* block = AllocateArray(count, sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) { FreeBytes(block); }

  template <class U>
  bool operator==(const HeapAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const HeapAllocator<U>&) const {
    return false;
  }
};

template <class T>
using Vector = std::vector<T, HeapAllocator<T>>;

}  // namespace structure
}  // namespace inklayout
