// The promises every page-structure result keeps, checked alike by every fuzz target that calls
// the structure: a broken promise aborts, which the fuzzer reports as a crash.
#pragma once

#include <cstdlib>

#include "inklayout/inklayout.h"

inline bool InsidePage(const LayoutRect& r, int32_t width, int32_t height) {
  return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right && r.top < r.bottom;
}

inline bool Holds(const LayoutRect& outer, const LayoutRect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Every box on the page; text regions first, numbered 0, 1, ... in reading order, each owning
// the lines that follow the previous one's, all inside it; then non-text regions, order -1 and
// no lines; every line owned by exactly one text region.
inline void CheckStructure(const InkLayoutStructure* result, int32_t width, int32_t height) {
  if (result == nullptr) std::abort();
  const int32_t regionCount = inklayout_structure_region_count(result);
  const int32_t lineCount = inklayout_structure_line_count(result);
  const InkLayoutRegion* regions = inklayout_structure_regions(result);
  const InkLayoutLine* lines = inklayout_structure_lines(result);
  const float scale = inklayout_structure_scale(result);
  if (regionCount < 0 || lineCount < 0 || !(scale > 0.0f && scale <= 1.0f) ||
      inklayout_structure_scale_reason(result) == nullptr)
    std::abort();
  if ((regionCount > 0 && regions == nullptr) || (lineCount > 0 && lines == nullptr)) std::abort();
  int32_t linesClaimed = 0, order = 0;
  for (int32_t i = 0; i < regionCount; ++i) {
    const InkLayoutRegion& r = regions[i];
    if (!InsidePage(r.box, width, height) || r.kind < INKLAYOUT_REGION_TEXT || r.kind > INKLAYOUT_REGION_NOISE)
      std::abort();
    if (r.kind == INKLAYOUT_REGION_TEXT ? r.order != order++ : (r.order != -1 || r.lineCount != 0)) std::abort();
    if (r.lineCount < 0 || (r.lineCount > 0 && (r.firstLine != linesClaimed || r.firstLine + r.lineCount > lineCount)))
      std::abort();
    for (int32_t j = r.firstLine; j < r.firstLine + r.lineCount; ++j)
      if (lines[j].region != i || !Holds(r.box, lines[j].box) || lines[j].height <= 0) std::abort();
    linesClaimed += r.kind == INKLAYOUT_REGION_TEXT ? r.lineCount : 0;
  }
  if (linesClaimed != lineCount) std::abort();
  for (int32_t j = 0; j < lineCount; ++j)
    if (!InsidePage(lines[j].box, width, height)) std::abort();
}
