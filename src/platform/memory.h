// Heap access for the whole library. Every allocation of the analysis goes through here, so
// that tests can make the Nth allocation fail and prove that nothing leaks or crashes then.
#pragma once

#include <cstddef>
#include <cstdint>

namespace inklayout {

void* AllocateBytes(std::size_t bytes);
void* ReallocateBytes(void* block, std::size_t bytes);
void FreeBytes(void* block);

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
