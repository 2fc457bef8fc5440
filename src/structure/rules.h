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

#define INKLAYOUT_LINE_RULES(X)                                                                                        \
  X(line_tall_mark, 1.8, "h", "taller marks may be letters of two lines touching: they join lines after the rest")     \
  X(line_max_gap, 3.0, "h",                                                                                            \
    "of the larger of line, mark and text: word gaps of narrow justified or letter-spaced type reach it")              \
  X(line_height_ratio, 3.0, "ratio", "a mark and a line whose heights differ more are not of one line")                \
  X(line_band_overlap, 0.5, "ratio", "a mark joins a band it overlaps by this much of the smaller height")             \
  X(line_jump_gap, 1.0, "h", "a line reaching across a wider gap may not jump the marks of another line there")        \
  X(line_jump_type, 2.0, "h", "bands taller than this are large type, whose letter gaps are as wide as a gutter")      \
  X(line_gap_test, 1.0, "h", "a wider gap between a line and a mark is looked at for white running down it")           \
  X(line_gap_strip, 0.5, "h", "a column gap's white strip is this wide less a pixel at least: wider than letter gaps") \
  X(line_gap_strip_px, 2, "px",                                                                                        \
    "and two pixels at least: at a small working scale a one-pixel white runs between letters by chance")              \
  X(line_gap_strip_share, 0.5, "ratio", "and this share of the gap at least, which a gutter mostly is")                \
  X(line_gap_pitch, 8.0, "ratio", "of the band's height: the strip is looked for about five lines up and down")        \
  X(line_gap_text_run, 0.5, "h", "rows of ink beside the strip this tall make a line of text; specks do not")          \
  X(line_gap_beside, 1.0, "h", "text beside the strip is looked for this far from it on each side")                    \
  X(line_gap_lines, 3, "count",                                                                                        \
    "lines beside an open strip on both sides together, all but one on one side: one line of large type is no column") \
  X(line_gap_column_lines, 3, "count", "lines on each side of a strip open one way only: columns on both sides")       \
  X(line_tall_reach, 1.0, "ratio", "of a line's band: a tall mark this near the line's end widens it")                 \
  X(line_tall_cover, 0.5, "ratio", "a tall mark covers a line's band when it overlaps this much of it")                \
  X(line_piece_gap, 1.0, "h", "pieces of a line on one band join across gaps up to this")                              \
  X(line_piece_gap_test, 1.0 / 3, "h", "a wider gap between pieces is looked at for white running down it")            \
  X(line_small_side, 0.5, "ratio", "of a line's height: a small mark this far past its ends still joins it")           \
  X(line_small_reach, 2.0 / 3, "ratio", "of a line's height: a small mark this far above or below its band joins it")  \
  X(line_lone_marks, 2, "count", "a line of this many marks or fewer, smaller than text, is a comma or quote alone")   \
  X(line_lone_height, 0.8, "h", "smaller than text: lower than this")                                                  \
  X(line_lone_width, 1.0, "h", "or narrower than this")                                                                \
  X(line_speck_marks, 2, "count", "what is left of this many marks or fewer may be a speck or a stray mark")           \
  X(line_speck_height, 1.0 / 3, "h", "a speck: flatter than this")                                                     \
  X(line_speck_width, 1.5, "h", "or narrower than this: a letter or two")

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
