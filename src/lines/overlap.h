// Overlap ratios of two rectangles, each relative to the smaller of the two, so that a small
// rectangle lying wholly inside or beside a large one scores 1. Right and bottom are exclusive.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/rect.h"

namespace inklayout {

// Overlap of [aStart, aEnd) and [bStart, bEnd) over the shorter extent; 0 when they are
// disjoint or only touch.
inline double ExtentOverlapRatio(int32_t aStart, int32_t aEnd, int32_t bStart, int32_t bEnd) {
  const int64_t overlap = int64_t{std::min(aEnd, bEnd)} - std::max(aStart, bStart);
  if (overlap <= 0) return 0.0;
  const int64_t smaller = std::min(int64_t{aEnd} - aStart, int64_t{bEnd} - bStart);
  return static_cast<double>(overlap) / static_cast<double>(smaller);
}

// Overlap of the row extents over the smaller height.
inline double VerticalOverlapRatio(const Rect& a, const Rect& b) {
  return ExtentOverlapRatio(a.top, a.bottom, b.top, b.bottom);
}

// The same for the column extents and widths.
inline double HorizontalOverlapRatio(const Rect& a, const Rect& b) {
  return ExtentOverlapRatio(a.left, a.right, b.left, b.right);
}

// A threshold for an overlap ratio, as the fraction num / den whose nearest double is `value`:
// a single-precision constant t is (t x 2^24) / 2^24, a decimal one such as 0.7 is 7 / 10.
struct RatioThreshold {
  int64_t num;
  int64_t den;
  double value;
};

constexpr RatioThreshold SingleThreshold(float t) {
  return RatioThreshold{static_cast<int64_t>(static_cast<double>(t) * 16777216.0), 16777216, static_cast<double>(t)};
}

// Whether ExtentOverlapRatio(aStart, aEnd, bStart, bEnd) > threshold.value. The quotient of
// two extents up to 2^29 that differs from num / den differs from it by at least 2^-53, more
// than the rounding of the division, so comparing overlap x den with num x smaller exactly
// gives the same answer without dividing.
inline bool ExtentOverlapExceeds(int32_t aStart, int32_t aEnd, int32_t bStart, int32_t bEnd,
                                 const RatioThreshold& threshold) {
  const int64_t overlap = int64_t{std::min(aEnd, bEnd)} - std::max(aStart, bStart);
  const int64_t smaller = std::min(int64_t{aEnd} - aStart, int64_t{bEnd} - bStart);
  // Without a positive overlap the products compare false too (smaller >= overlap, num < den),
  // so the common case needs no branch.
  if (smaller <= (int64_t{1} << 29)) return overlap * threshold.den > threshold.num * smaller;
  return overlap > 0 && static_cast<double>(overlap) / static_cast<double>(smaller) > threshold.value;
}

// Intersection area over the smaller area; 0 when the rectangles do not share a positive area.
double AreaOverlapRatio(const Rect& a, const Rect& b);

// Whether AreaOverlapRatio(a, b) > num / den, for a decimal threshold num / den such as 2 / 5
// (den <= 16). The intersection never exceeds the smaller area; up to areas of 2^40 the
// quotient differs from num / den by far more than its rounding unless it equals it, so the
// exact integer comparison gives the same answer.
inline bool AreaOverlapExceeds(const Rect& a, const Rect& b, int64_t num, int64_t den) {
  const int64_t vo = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  const int64_t ho = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const int64_t smaller = std::min(RectWidth(a) * RectHeight(a), RectWidth(b) * RectHeight(b));
  if (smaller > (int64_t{1} << 40)) return AreaOverlapRatio(a, b) > static_cast<double>(num) / static_cast<double>(den);
  const int64_t shared = std::max<int64_t>(vo, 0) * std::max<int64_t>(ho, 0);
  return (shared > 0) & (shared * den > num * smaller);
}

}  // namespace inklayout
