// Every allocation of the program that includes this, the C++ containers of the structure layer
// included, goes through the library's heap functions, so that the library's peak-heap count
// sees all the memory a call holds. Include it in one file of a program only: it replaces the
// program's operator new and delete.
#pragma once

#include <cstddef>
#include <new>

#include "platform/memory.h"

// Each replacement stays one function that every use calls (not inlined, not cloned), so that
// a memory checker that puts its own in their place replaces every use.
#if defined(__GNUC__) && !defined(__clang__)
#define KEPT_WHOLE __attribute__((noipa))
#elif defined(__GNUC__)
#define KEPT_WHOLE __attribute__((noinline))
#else
#define KEPT_WHOLE
#endif
KEPT_WHOLE void* operator new(std::size_t bytes) {
  void* block = inklayout::AllocateBytes(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
KEPT_WHOLE void* operator new[](std::size_t bytes) { return operator new(bytes); }
KEPT_WHOLE void operator delete(void* block) noexcept { inklayout::FreeBytes(block); }
KEPT_WHOLE void operator delete[](void* block) noexcept { inklayout::FreeBytes(block); }
KEPT_WHOLE void operator delete(void* block, std::size_t) noexcept { inklayout::FreeBytes(block); }
KEPT_WHOLE void operator delete[](void* block, std::size_t) noexcept { inklayout::FreeBytes(block); }
// The nothrow forms too (temporary buffers of std::stable_sort use them), so that no block
// comes from another allocator than the one that frees it.
KEPT_WHOLE void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return operator new(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
KEPT_WHOLE void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
  return operator new(bytes, tag);
}
KEPT_WHOLE void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
KEPT_WHOLE void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }
