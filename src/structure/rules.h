// The page structure's rules: every tunable threshold of its stages, in one table. A row is a
// rule's name, its value, its unit and why it is what it is. Units:
//   h      text heights (the height of the page's commonest letters, about half the type size)
//   ratio  a plain ratio of two measures that the rule names
//   count  a number of things (marks, lines, cells)
//   px     pixels of the working image, where a rule is about pixels rather than about text
// The stages read the values from a `Rules` (the defaults unless a caller set others through
// the tuning calls of the public header), so that a tuner changes one number and re-runs the
// evaluation without recompiling.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace inklayout {
namespace structure {

// X(name, value, unit, why)
#define INKLAYOUT_SCALE_RULES(X)                                                                          \
  X(scale_min_text_px, 10, "px", "body text below this many pixels loses the gaps between lines when reduced") \
  X(scale_max_reductions, 4, "count", "at most this many reductions by two")

#define INKLAYOUT_NONTEXT_RULES(X) \
  X(nontext_placeholder, 0, "count", "placeholder, to be replaced by the non-text stage's rules")

#define INKLAYOUT_LINE_RULES(X) \
  X(line_placeholder, 0, "count", "placeholder, to be replaced by the text-line stage's rules")

#define INKLAYOUT_REGION_RULES(X) \
  X(region_placeholder, 0, "count", "placeholder, to be replaced by the region stage's rules")

#define INKLAYOUT_STRUCTURE_RULES(X) \
  INKLAYOUT_SCALE_RULES(X)           \
  INKLAYOUT_NONTEXT_RULES(X)         \
  INKLAYOUT_LINE_RULES(X)            \
  INKLAYOUT_REGION_RULES(X)

struct Rules {
#define INKLAYOUT_RULE_FIELD(name, value, unit, why) double name = value;
  INKLAYOUT_STRUCTURE_RULES(INKLAYOUT_RULE_FIELD)
#undef INKLAYOUT_RULE_FIELD
};

struct RuleRow {
  const char* name;
  double value;
  const char* unit;
  const char* why;
  double Rules::*field;
};

#define INKLAYOUT_RULE_ROW(name, value, unit, why) {#name, value, unit, why, &Rules::name},
inline constexpr RuleRow kRuleTable[] = {INKLAYOUT_STRUCTURE_RULES(INKLAYOUT_RULE_ROW)};
#undef INKLAYOUT_RULE_ROW
inline constexpr int32_t kRuleCount = static_cast<int32_t>(sizeof kRuleTable / sizeof kRuleTable[0]);

// The row of a rule by name, nullptr when there is none.
inline const RuleRow* FindRule(const char* name) {
  if (name == nullptr) return nullptr;
  for (const RuleRow& row : kRuleTable)
    if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

// A rule times a measure in whole pixels, truncated as integer arithmetic truncates, and held
// within a range no later sum can overflow whatever a tuner sets.
inline int32_t Times(double rule, int32_t measure) {
  const double v = rule * measure;
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int32_t>(v);
}

}  // namespace structure
}  // namespace inklayout
