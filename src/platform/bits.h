// Bit scans on 64-bit words, with the compiler's instructions where there are some and a
// portable loop elsewhere. Both take a non-zero word.
#pragma once

#include <cstdint>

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

}  // namespace inklayout
