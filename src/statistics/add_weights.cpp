// Adding tent weights to a profile, the inner loop of the profiles: every component of
// text-like size passes its rows and its columns through it.
#include "statistics/add_weights.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define INKLAYOUT_WIDE_TENTS 1
// The same false warning of GCC 12's AVX-512 headers as in the run finder (GCC bug 105593).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace inklayout {
namespace {

#if INKLAYOUT_WIDE_TENTS
// Sixteen entries a step with masks, so that a short tent is one step instead of a vector loop
// and its scalar tail. Widening, adding and narrowing round exactly as the portable loop does.
__attribute__((target("avx512f"))) void AddWeightsWide(float* entries, const double* weights, int32_t n) {
  for (int32_t t = 0; t < n; t += 16) {
    const int32_t left = n - t;
    const __mmask16 mask = left >= 16 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << left) - 1);
    const __m512 sums = _mm512_maskz_loadu_ps(mask, entries + t);
    const __m512d low = _mm512_add_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(sums)),
                                      _mm512_maskz_loadu_pd(static_cast<__mmask8>(mask), weights + t));
    const __m512d high =
        _mm512_add_pd(_mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(sums), 1))),
                      _mm512_maskz_loadu_pd(static_cast<__mmask8>(mask >> 8), weights + t + 8));
    const __m512d narrowed = _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(_mm512_cvtpd_ps(low))),
                                                _mm256_castps_pd(_mm512_cvtpd_ps(high)), 1);
    _mm512_mask_storeu_ps(entries + t, mask, _mm512_castpd_ps(narrowed));
  }
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

void AddWeightsPortable(float* entries, const double* weights, int32_t n) {
  for (int32_t t = 0; t < n; ++t) entries[t] = static_cast<float>(static_cast<double>(entries[t]) + weights[t]);
}

WeightAdder WideWeightAdder() {
#if INKLAYOUT_WIDE_TENTS
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return supported ? AddWeightsWide : nullptr;
#else
  return nullptr;
#endif
}

WeightAdder ChosenWeightAdder() {
  static const WeightAdder chosen = WideWeightAdder() != nullptr ? WideWeightAdder() : AddWeightsPortable;
  return chosen;
}

}  // namespace inklayout
