#include "platform/memory.h"

#include <cstdlib>

namespace inklayout {
namespace {

thread_local int64_t successesBeforeFailure = -1;
thread_local int64_t allocationCount = 0;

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
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* ReallocateBytes(void* block, std::size_t bytes) {
  if (InjectedFailure()) return nullptr;
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void FreeBytes(void* block) { std::free(block); }

void FailAllocationAfter(int64_t successes) { successesBeforeFailure = successes; }

int64_t AllocationCount() { return allocationCount; }
void ResetAllocationCount() { allocationCount = 0; }

}  // namespace inklayout
