// Word-at-a-time helpers: a bit scan (of a non-zero word), with the compiler's instruction where
// there is one and a portable loop elsewhere, a bit count, and a byte-order-independent 64-bit
// load. And a hint to fetch memory that is about to be read out of order.
#pragma once

#include <cstdint>
#include <cstring>

namespace inklayout {

inline int TrailingZeros(uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(bits);
#else
  int n = 0;
  for (; (bits & 1) == 0; bits >>= 1) ++n;
  return n;
#endif
}

// The place of the highest set bit of a non-zero word (63 for the top bit).
inline int HighestBit(uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return 63 - __builtin_clzll(bits);
#else
  int n = 0;
  for (; bits > 1; bits >>= 1) ++n;
  return n;
#endif
}

// Set bits of a word, without the instruction (which not every target has, and whose absence
// turns the compiler's builtin into a call).
inline int32_t CountBits(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int32_t>((x * 0x0101010101010101ull) >> 56);
}

// Eight bytes as one word, the first byte in the lowest bits.
inline uint64_t LoadLittleEndian64(const uint8_t* bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
#else
  uint64_t word = 0;
  for (int k = 7; k >= 0; --k) word = (word << 8) | bytes[k];
  return word;
#endif
}

// Asks for the cache line at `p` ahead of its use; nothing where the compiler has no such hint.
inline void PrefetchForRead(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p, 0, 3);
#else
  (void)p;
#endif
}

}  // namespace inklayout
