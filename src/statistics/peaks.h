// The peaks of a projection profile: the midpoint between the start of a rise (or of the first
// flat top) and the first fall after it, kept when the profile there exceeds 10. Shared by the
// engine's row peaks and the public peak call, so both follow one rule.
#pragma once

#include <cstdint>

namespace inklayout {

// Calls visit(peak) for each peak of the `n` entries of `p`, in increasing order.
template <typename Visit>
void ForEachProfilePeak(const float* p, int32_t n, Visit visit) {
  if (n <= 2) return;
  bool rising = false;
  bool plateauNoted = false;
  int32_t i = 1;
  while (i < n - 1) {
    int32_t mark = -1;
    while (i < n) {
      if (p[i] > p[i - 1]) {
        rising = true;
        mark = i + 1;
        ++i;
      } else if (p[i] == p[i - 1]) {
        if (rising && !plateauNoted) {
          plateauNoted = true;
          mark = i - 1;
        }
        ++i;
      } else if (!rising) {
        ++i;
      } else {
        rising = false;
        const int32_t peak = static_cast<int32_t>((int64_t{mark} + i) / 2);
        if (p[peak] > 10) visit(peak);
        break;
      }
    }
    ++i;
  }
}

}  // namespace inklayout
