#include "platform/memory.h"

#include <atomic>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace inklayout {
namespace {

// How many threads have a test or benchmark hook on. While none has, every call goes straight
// to the C library: the thread-local look-ups of the hooks cost more than a small allocation.
std::atomic<int> threadsWithHooks{0};
thread_local bool hooksOnThisThread = false;

thread_local int64_t successesBeforeFailure = -1;
thread_local bool failOnlyOnce = false;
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
  if (successesBeforeFailure == 0) {
    if (failOnlyOnce) successesBeforeFailure = -1;  // the hook stays counted on until turned off
    return true;
  }
  --successesBeforeFailure;
  return false;
}

// Failure injection counts as on from FailAllocationAfter until it is turned off with -1, even
// once a single failure has fired, so the thread keeps its place among those with hooks.
thread_local bool failureArmed = false;

void UpdateHooks() {
  const bool on = trackingHeap || failureArmed;
  if (on != hooksOnThisThread) threadsWithHooks.fetch_add(on ? 1 : -1);
  hooksOnThisThread = on;
}

}  // namespace

void* AllocateBytes(std::size_t bytes) {
  if (threadsWithHooks.load(std::memory_order_relaxed) == 0) return std::malloc(bytes == 0 ? 1 : bytes);
  if (InjectedFailure()) return nullptr;
  // A zero-byte request still yields a block, so that "allocated" and "empty" stay distinct.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  Account(BlockSize(block));
  return block;
}

void* ReallocateBytes(void* block, std::size_t bytes) {
  if (threadsWithHooks.load(std::memory_order_relaxed) == 0) return std::realloc(block, bytes == 0 ? 1 : bytes);
  if (InjectedFailure()) return nullptr;
  const int64_t before = BlockSize(block);
  void* moved = std::realloc(block, bytes == 0 ? 1 : bytes);
  if (moved != nullptr) Account(BlockSize(moved) - before);
  return moved;
}

void FreeBytes(void* block) {
  if (threadsWithHooks.load(std::memory_order_relaxed) != 0) Account(-BlockSize(block));
  std::free(block);
}

void FailAllocationAfter(int64_t successes) {
  successesBeforeFailure = successes;
  failOnlyOnce = false;
  failureArmed = successes >= 0;
  UpdateHooks();
}

void FailOneAllocationAfter(int64_t successes) {
  successesBeforeFailure = successes;
  failOnlyOnce = true;
  failureArmed = successes >= 0;
  UpdateHooks();
}

int64_t AllocationCount() { return allocationCount; }
int64_t PeakHeapBytes() { return peakHeapBytes; }
void ResetAllocationCount() {
  allocationCount = 0;
  trackingHeap = true;
  heapBytes = 0;
  peakHeapBytes = 0;
  UpdateHooks();
}

void StopAllocationTracking() {
  trackingHeap = false;
  UpdateHooks();
}

}  // namespace inklayout
