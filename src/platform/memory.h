// Heap access for the whole library. Every allocation of the analysis goes through here, so
// that tests can make the Nth allocation fail and prove that nothing leaks or crashes then.
// Where this does not yet hold: the page structure's stages keep some lists in std::vector (see
// structure/allocator.h), whose failures are reported all the same but not injected.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inklayout {

void* AllocateBytes(std::size_t bytes);
void* ReallocateBytes(void* block, std::size_t bytes);
void FreeBytes(void* block);

// Room for `count` records of `size` bytes each, or null, like a failed allocation, when that
// many bytes do not fit in a size_t: a 32-bit build asked for over 4 GiB, which the product
// would otherwise wrap round to a small block. Negative counts convert to huge ones and fail too.
inline bool FitsInSize(std::uint64_t count, std::size_t size) {
  return size == 0 || count <= static_cast<std::uint64_t>(SIZE_MAX / size);
}
inline void* AllocateArray(std::uint64_t count, std::size_t size) {
  return FitsInSize(count, size) ? AllocateBytes(static_cast<std::size_t>(count) * size) : nullptr;
}
inline void* ReallocateArray(void* block, std::uint64_t count, std::size_t size) {
  return FitsInSize(count, size) ? ReallocateBytes(block, static_cast<std::size_t>(count) * size) : nullptr;
}

// While no thread uses the hooks below, allocation costs nothing beyond the C library's.
//
// Test hook (not exported): the allocation after `successes` more successful ones fails, on the
// calling thread only; a negative value turns failure injection off.
void FailAllocationAfter(int64_t successes);
// The same, but only that one allocation fails; later ones succeed again (as when memory comes
// back). FailAllocationAfter(-1) turns either off.
void FailOneAllocationAfter(int64_t successes);

// Test and benchmark hooks: allocations made on the calling thread since the counters were last
// reset, and the most heap the library held at once meanwhile, counting blocks allocated since
// the reset (where the C library can tell a block's size; 0 elsewhere).
// Counting starts with ResetAllocationCount and goes on until StopAllocationTracking.
int64_t AllocationCount();
int64_t PeakHeapBytes();
void ResetAllocationCount();
void StopAllocationTracking();

}  // namespace inklayout
