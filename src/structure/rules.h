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

#define INKLAYOUT_REGION_RULES(X)                                                                                    \
  X(region_search_above, 8, "h",                                                                                     \
    "a line's block is looked for among the lines starting this far above it (in its own height if taller)")         \
  X(region_band_overlap, 1.0 / 3, "ratio", "a line above may reach into a line's body by this part of its height")   \
  X(region_overlap_across, 0.5, "ratio", "a line above overlaps a line across by this part of the narrower or more") \
  X(region_line_gap, 1, "h", "a gap between lines wider than this many of their heights starts a block")             \
  X(region_height_change, 1.6, "ratio", "type this many times as tall (a heading over body text) starts a block")    \
  X(region_indent, 1, "h", "a first line indented by more than this many of its heights starts a paragraph")         \
  X(region_indent_flush, 0.5, "ratio", "the line above is flush with the block within this part of an indent")       \
  X(region_indent_width, 0.6, "ratio", "an indented line narrower than this part of its block is no first line")     \
  X(region_short_line, 1, "h", "a paragraph's last line ends this many of the next line's heights short or more")    \
  X(region_page_border, 0.5, "ratio", "a frame around more than this part of the page is its border, not a box")     \
  X(region_cell_width, 12, "h", "a table's cell is at most this wide, and stands this near the cells beside it")     \
  X(region_cell_lines, 2, "count", "a table's cell holds at most this many lines")                                   \
  X(region_row_overlap, 0.5, "ratio", "boxes overlapping down by this part of the shorter one or more share a row")    \
  X(region_row_cells, 3, "count", "cell-shaped blocks are cells where at least this many stand in a row")            \
  X(region_cell_down, 2, "h", "a table's cells join the cells this near above and below them")                       \
  X(region_label_lines, 2, "count", "a column of row labels has at least this many lines")                           \
  X(region_label_rows, 2, "count", "a column of row labels stands on at least this many rows of cells")              \
  X(region_absorbed_lines, 2, "count", "a block of at most this many lines inside a larger one is part of it")       \
  X(region_absorbed_inside, 0.5, "ratio", "a block this much inside a larger one, by area, or more is part of it")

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
