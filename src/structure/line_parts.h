// The parts of the text-line stage that its steps share: the lines as they grow, the page they
// are found on, the vertical rules no line runs across and the column-gap test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "structure/stages.h"

namespace inklayout {
namespace structure {

// A line as it grows. Its band follows its latest marks (a running mean that forgets), so that
// a line of a page printed or scanned askew keeps its marks; its height is the mean over all
// of them.
struct Open {
  Box box;
  // The band's rows, kept as the mean moves: every mark reads those of the lines around it,
  // and what the rules make of the band's height (see HeightMeasures in lines.cpp).
  int32_t bandTopRow = 0, bandBottomRow = 0;
  int32_t need = 0, partner = 0, reach = 0, closed = 0;
  int64_t sumTop = 0, sumBottom = 0;
  double top = 0.0, bottom = 0.0;
  int32_t count = 0;
  int32_t bandTop() const { return bandTopRow; }
  int32_t bandBottom() const { return bandBottomRow; }
  int32_t bandHeight() const { return bandBottomRow - bandTopRow; }
  int32_t meanTop() const { return static_cast<int32_t>(sumTop / count); }
  int32_t meanBottom() const { return static_cast<int32_t>(sumBottom / count); }
};

// The working image and its text height.
struct LinePage {
  const uint8_t* const* rows = nullptr;
  int32_t width = 0, height = 0;
  int32_t h = 1;  // the text height
};

// Vertical rules, by their middle, so that only those between a line and a mark are looked at,
// and how many have their middle left of each column, so that a line and a mark with no rule's
// middle between them, as nearly all are, cost two look-ups.
struct VerticalRules {
  std::vector<Box> boxes;
  std::vector<int32_t> leftOf;
};
VerticalRules FindVerticalRules(const std::vector<Comp>& comps, int32_t width);

// A rule's middle between the line's end and the mark's start, the rule beside the mark.
inline bool RuleBetween(const VerticalRules& verticalRules, const Box& line, const Box& mark) {
  if (verticalRules.boxes.empty()) return false;
  const std::vector<int32_t>& leftOf = verticalRules.leftOf;
  if (mark.left + 1 <= line.right - 1 || leftOf[mark.left + 1] == leftOf[line.right - 1]) return false;
  auto middle = [](const Box& r) { return (r.left + r.right) / 2; };
  auto r = std::lower_bound(verticalRules.boxes.begin(), verticalRules.boxes.end(), line.right - 1,
                            [&](const Box& rule, int32_t x) { return middle(rule) < x; });
  for (; r != verticalRules.boxes.end() && middle(*r) <= mark.left; ++r) {
    if (OverlapY(*r, mark) > 0) return true;
  }
  return false;
}

// White running down from the gap between a line's end and the next mark through the lines
// above and below the band [top, bottom): a gap between columns. `room` is the caller's, kept
// from one test to the next.
bool ColumnGap(const LinePage& page, const Rules& rules, int32_t lineRight, int32_t markLeft, int32_t top,
               int32_t bottom, std::vector<uint8_t>& room);

// Pieces of one band that meet or nearly meet become one line (the first piece takes the rest).
void JoinPieces(const LinePage& page, const Rules& rules, const VerticalRules& verticalRules, std::vector<Open>& open);

// Small marks and lone marks join the line beside them; specks left alone are dropped.
void JoinSmallMarks(const LinePage& page, const Rules& rules, const std::vector<Comp>& comps,
                    std::vector<TextLine>& lines);
void DropSpecks(const LinePage& page, const Rules& rules, std::vector<TextLine>& lines);

// The whole bound a product compares with whole pixels as: n > x just when n > FloorBound(x),
// n < x just when n < CeilBound(x), for every n of 32 bits that is not at its type's ends.
// (No n is above or below a NaN: it is bound at the end that no n passes.)
inline int32_t FloorBound(double x) {
  if (!(x < 2147483647.0)) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  const int64_t whole = static_cast<int64_t>(x);
  return static_cast<int32_t>(whole > x ? whole - 1 : whole);
}
inline int32_t CeilBound(double x) {
  if (!(x > -2147483648.0)) return INT32_MIN;
  if (x >= 2147483647.0) return INT32_MAX;
  const int64_t whole = static_cast<int64_t>(x);
  return static_cast<int32_t>(whole < x ? whole + 1 : whole);
}

}  // namespace structure
}  // namespace inklayout
