#include "platform/memory.h"

#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace inklayout {
namespace {

thread_local int64_t successesBeforeFailure = -1;
thread_local int64_t allocationCount = 0;
// Heap accounting costs two size look-ups per allocation, so it runs only on threads that asked
// for it (ResetAllocationCount); the library's own callers never pay for it.
thread_local bool trackingHeap = false;
thread_local int64_t heapBytes = 0;
thread_local int64_t peakHeapBytes = 0;

int64_t BlockSize(void* block) {
#if defined(__GLIBC__)
  return trackingHeap && block != nullptr ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
#else
  (void)block;
  return 0;
#endif
}

void Account(int64_t change) {
  heapBytes += change;
  if (heapBytes > peakHeapBytes) peakHeapBytes = heapBytes;
}

bool InjectedFailure() {
  ++allocationCount;
  if (successesBeforeFailure < 0) return false;
  if (successesBeforeFailure == 0) return true;
  --successesBeforeFailure;
  return false;
}

}  // namespace

void* AllocateBytes(std::size_t bytes) {
  if (InjectedFailure()) return nullptr;
  // A zero-byte request still yields a block, so that "allocated" and "empty" stay distinct.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  Account(BlockSize(block));
  return block;
}

void* ReallocateBytes(void* block, std::size_t bytes) {
  if (InjectedFailure()) return nullptr;
  const int64_t before = BlockSize(block);
  void* moved = std::realloc(block, bytes == 0 ? 1 : bytes);
  if (moved != nullptr) Account(BlockSize(moved) - before);
  return moved;
}

void FreeBytes(void* block) {
  Account(-BlockSize(block));
  std::free(block);
}

void FailAllocationAfter(int64_t successes) { successesBeforeFailure = successes; }

int64_t AllocationCount() { return allocationCount; }
int64_t PeakHeapBytes() { return peakHeapBytes; }
void ResetAllocationCount() {
  allocationCount = 0;
  trackingHeap = true;
  heapBytes = 0;
  peakHeapBytes = 0;
}

}  // namespace inklayout
