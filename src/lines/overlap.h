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

// Intersection area over the smaller area; 0 when the rectangles do not share a positive area.
double AreaOverlapRatio(const Rect& a, const Rect& b);

}  // namespace inklayout
