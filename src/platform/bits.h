// Bit scans on 64-bit words, with the compiler's instructions where there are some and a
// portable loop elsewhere. Both take a non-zero word.
#pragma once

#include <cstdint>
#include <cstring>

namespace inklayout {

inline int LeadingZeros(uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_clzll(bits);
#else
  int n = 0;
  for (uint64_t top = uint64_t{1} << 63; (bits & top) == 0; top >>= 1) ++n;
  return n;
#endif
}

inline int TrailingZeros(uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_ctzll(bits);
#else
  int n = 0;
  for (; (bits & 1) == 0; bits >>= 1) ++n;
  return n;
#endif
}

// Eight bytes as one word, the first byte in the top bits (how the page's pixels are ordered).
inline uint64_t LoadBigEndian64(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap64(word);
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return word;
#else
  word = 0;
  for (int k = 0; k < 8; ++k) word = (word << 8) | bytes[k];
  return word;
#endif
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

}  // namespace inklayout
