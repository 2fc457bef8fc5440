#include "lines/overlap.h"

#include <algorithm>

namespace inklayout {

double AreaOverlapRatio(const Rect& a, const Rect& b) {
  const int64_t vo = int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  const int64_t ho = int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  // Touching rectangles share no area; this also keeps a zero-area rectangle from dividing by 0.
  if (vo <= 0 || ho <= 0) return 0.0;
  const int64_t smaller = std::min(RectWidth(a) * RectHeight(a), RectWidth(b) * RectHeight(b));
  return static_cast<double>(ho) * static_cast<double>(vo) / static_cast<double>(smaller);
}

}  // namespace inklayout
