// Measures of the stages that sort marks: ink in a box, and one measure as a multiple of another
// (a length in text heights, a share of an area) to hold against a rule.
#pragma once

#include <cstdint>

#include "structure/stages.h"

namespace inklayout {
namespace structure {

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
