// Where the structure layer's memory comes from. Every block is the library's heap's
// (AllocateBytes), so that the failure-injection and heap-accounting hooks reach it; a failed
// allocation throws std::bad_alloc, which the exported calls turn into INKLAYOUT_NO_MEMORY.
//
// - HeapVector: the result handed to the caller, freed block by block with it.
// - Vector: scratch of one analysis, from a ScratchArena. The arena keeps the blocks it is given
//   back and hands them out again, in the same call and in later calls on the same context, so
//   that a context used for many pages stops faulting in fresh memory for each one.
//
// The stages' own std::vector containers (lines, regions, non-text, the component lists they
// share) still use the C++ heap: a failure there throws std::bad_alloc too, but the hooks do
// not reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <vector>

#include "platform/bits.h"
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
using HeapVector = std::vector<T, HeapAllocator<T>>;

// The library's heap as a memory resource, keeping nothing: what scratch containers use when no
// arena is given.
inline std::pmr::memory_resource* LibraryHeap();

// Blocks are rounded up to a power of two (at least 64 bytes); a block given back goes on the
// list of its size and the next request of that size takes it. Nothing returns to the heap until
// Release or the arena's end. One thread at a time, like the context that holds it.
//
// An arena of one call only (`keep` false) gives every block back to the heap at once: kept, the
// blocks a growing list leaves behind would double the call's peak for no later call to use.
class ScratchArena : public std::pmr::memory_resource {
 public:
  explicit ScratchArena(bool keep = true) : keep_(keep) {}
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;
  ~ScratchArena() override { Release(); }

  // Every kept block back to the heap. Blocks handed out must have been given back.
  void Release();
  // Bytes in blocks held (handed out or kept).
  int64_t HeldBytes() const { return held_; }

 private:
  struct Kept {
    Kept* next;
  };
  // Sizes go up in quarters of a power of two, so that rounding wastes at most a quarter: 64
  // bytes, then 80, 96, 112, 128, 160, ... up to 2^52.
  static constexpr int kSizes = 1 + 4 * 47;
  static std::size_t SizeOf(std::size_t bytes, int& index) {
    if (bytes <= 64) {
      index = 0;
      return 64;
    }
    const int power = HighestBit(bytes - 1);  // 2^power < bytes <= 2^(power + 1)
    if (power >= 52) throw std::bad_alloc();
    const std::size_t step = std::size_t{1} << (power - 2);
    const std::size_t steps = (bytes + step - 1) / step;  // 5 to 8
    index = 1 + 4 * (power - 6) + static_cast<int>(steps - 5);
    return steps * step;
  }

  static std::size_t SizeAt(int index) {
    if (index == 0) return 64;
    const int power = 6 + (index - 1) / 4;
    return static_cast<std::size_t>(5 + (index - 1) % 4) << (power - 2);
  }

  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (alignment > alignof(std::max_align_t)) throw std::bad_alloc();  // the heap aligns no further
    int index = 0;
    const std::size_t size = SizeOf(bytes, index);
    if (Kept* block = kept_[index]) {
      kept_[index] = block->next;
      return block;
    }
    void* block = AllocateBytes(size);
    if (block == nullptr) throw std::bad_alloc();
    held_ += static_cast<int64_t>(size);
    return block;
  }
  void do_deallocate(void* block, std::size_t bytes, std::size_t) override {
    int index = 0;
    const std::size_t size = SizeOf(bytes, index);
    if (!keep_) {
      held_ -= static_cast<int64_t>(size);
      FreeBytes(block);
      return;
    }
    kept_[index] = new (block) Kept{kept_[index]};
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  Kept* kept_[kSizes] = {};
  int64_t held_ = 0;
  bool keep_ = true;
};

inline void ScratchArena::Release() {
  for (int index = 0; index < kSizes; ++index) {
    while (Kept* block = kept_[index]) {
      kept_[index] = block->next;
      held_ -= static_cast<int64_t>(SizeAt(index));
      FreeBytes(block);
    }
  }
}

namespace detail {

class HeapResource : public std::pmr::memory_resource {
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (alignment > alignof(std::max_align_t)) throw std::bad_alloc();
    void* block = AllocateBytes(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  void do_deallocate(void* block, std::size_t, std::size_t) override { FreeBytes(block); }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace detail

inline std::pmr::memory_resource* LibraryHeap() {
  static detail::HeapResource heap;
  return &heap;
}

// Scratch of one analysis: constructed with its arena.
template <class T>
using Vector = std::pmr::vector<T>;

}  // namespace structure
}  // namespace inklayout
