// Measures of the stages that sort marks: ink in a box, and one measure as a multiple of another
// (a length in text heights, a share of an area) to hold against a rule.
#pragma once

#include <cstdint>

#include "structure/stages.h"

namespace inklayout {
namespace structure {

// The bytes of a row that the columns [left, right) of a page `width` wide cover, the first and
// last masked to those columns (both masks on one byte when they share it); none (first > last)
// when the columns miss the page.
struct ByteSpan {
  int32_t first = 0, last = -1;
  uint8_t firstMask = 0, lastMask = 0;
};

inline ByteSpan SpanOf(int32_t left, int32_t right, int32_t width) {
  left = left < 0 ? 0 : left;
  right = right > width ? width : right;
  ByteSpan span;
  if (left >= right) return span;
  span.first = left >> 3;
  span.last = (right - 1) >> 3;
  span.firstMask = static_cast<uint8_t>(0xFFu >> (left & 7));
  span.lastMask = static_cast<uint8_t>(0xFF00u >> (((right - 1) & 7) + 1));
  return span;
}

// Ink in a box within the page.
int32_t CountInk(const uint8_t* const* rows, const Box& b);

// Whether more than `share` of a non-empty box within the page is ink, as
// Ratio(CountInk(rows, b), Area(b)) > share answers; false for an empty box.
bool InkOverShare(const uint8_t* const* rows, const Box& b, double share);

// `part` as a multiple of `whole` (which is positive). Held against a rule such as 0.55 it
// answers as the whole-number test `part * 20 < whole * 11` does: a quotient equal to the rule
// rounds to the rule's own double, and any other lies further from it than rounding reaches.
// The rule times `whole` would not: 0.55 * 100 rounds above 55.
inline double Ratio(int64_t part, int64_t whole) { return static_cast<double>(part) / static_cast<double>(whole); }

// A rule as whole pixels for a loop that holds many marks against it: the least `a` with
// Ratio(a, whole) >= rule (so `a < AtLeast(rule, whole)` is `Ratio(a, whole) < rule`), and the
// least with Ratio(a, whole) > rule. Both lie within a pixel or two of Times(rule, whole), whose
// clamp they keep.
inline int32_t AtLeast(double rule, int32_t whole) {
  constexpr int32_t kFar = 1000000000;
  int32_t a = Times(rule, whole);
  while (a > -kFar && Ratio(a - 1, whole) >= rule) --a;
  while (a < kFar && Ratio(a, whole) < rule) ++a;
  return a;
}
inline int32_t Above(double rule, int32_t whole) {
  constexpr int32_t kFar = 1000000000;
  int32_t a = Times(rule, whole);
  while (a > -kFar && Ratio(a - 1, whole) > rule) --a;
  while (a < kFar && Ratio(a, whole) <= rule) ++a;
  return a;
}

}  // namespace structure
}  // namespace inklayout
