// Overlap ratios of two rectangles, each relative to the smaller of the two, so that a small
// rectangle lying wholly inside or beside a large one scores 1. Right and bottom are exclusive.
#pragma once

#include "platform/rect.h"

namespace inklayout {

// Overlap of the row extents over the smaller height; 0 when they are disjoint or only touch.
double VerticalOverlapRatio(const Rect& a, const Rect& b);
// The same for the column extents and widths.
double HorizontalOverlapRatio(const Rect& a, const Rect& b);
// Intersection area over the smaller area; 0 when the rectangles do not share a positive area.
double AreaOverlapRatio(const Rect& a, const Rect& b);

}  // namespace inklayout
