// The page structure's rules: every tunable threshold of its stages, in one table. A row is a
// rule's name, its value, its unit and why it is what it is. Units:
//   h      text heights (the height of the page's commonest letters, about half the type size)
//   ratio  a plain ratio of two measures that the rule names
//   count  a number of things (marks, lines, cells)
//   px     pixels of the working image, where a rule is about pixels rather than about text
//   dpi    pixels per inch of the page as scanned
//   pt     points (1/72 inch) of the printed page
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
#define INKLAYOUT_SCALE_RULES(X) \
  X(scale_min_text_px, 10, "px", "body text below this many pixels loses the gaps between lines when reduced") \
  X(scale_max_reductions, 4, "count", "at most this many reductions by two") \
  X(scale_working_dpi, 150, "dpi", "the resolution the classic analysis is tuned for, where text is about 20 px high") \
  X(scale_forced_share, 0.75, "ratio", "a forced resolution is halved while the half is at least this share of scale_working_dpi") \
  X(scale_lowest_trusted_dpi, 100, "dpi", "a resolution tag below this says nothing about the page (1, 72 and 96 dpi are defaults)") \
  X(scale_lowest_mark_points, 2, "pt", "printed text marks are at least this high (small print): a tag that makes them lower is ignored") \
  X(scale_assumed_text_px, 20, "px", "text height taken, at full size, for a page with too few marks to measure (the classic analysis's)") \
  X(measure_min_mark_px, 3, "px", "a mark lower than this has no letter's shape whatever the type size: too few pixels to tell") \
  X(measure_max_width, 3, "ratio", "a letter-shaped mark is at most this many times as wide as high (wider: words, rules)") \
  X(measure_page_share, 0.125, "ratio", "a letter-shaped mark is at most this share of the page's height (higher: figures, borders)") \
  X(measure_min_ink, 0.1, "ratio", "a letter-shaped mark inks at least this share of its box (less: frames, brackets)") \
  X(measure_min_marks, 20, "count", "fewer letter-shaped marks than this measure no text height") \
  X(scale_highest_mark_points, 12, "pt", "printed text marks are at most this high (large body type): a tag that makes them higher is ignored")

// Rows with the unit h scale with the page: at a text height of 20 px, nontext_solid_ink_reach of
// 3 becomes 60 px in DropLinesOnSolidInk, while a ratio row such as nontext_solid_ink_share is
// used as it stands. A row ends in a backslash so that the group stays one macro; a `//` comment
// put among the rows would swallow the rows after it, because lines are spliced before comments
// are removed. Commas inside a reason are harmless, being within a string literal.
#define INKLAYOUT_NONTEXT_RULES(X) \
  X(classify_speck_size, 0.2, "h", "a mark whose longer side is shorter than this is a speck of noise") \
  X(classify_small_size, 0.55, "h", "a mark whose longer side is shorter than this is a dot, accent or comma: too small to stand for a line") \
  X(classify_low_height, 0.5, "h", "a mark lower than this has no letter's body: small when also narrower than this, else a dash up to classify_dash_width") \
  X(classify_dash_width, 3, "h", "the widest dash; a wider flat mark is a rule or large") \
  X(classify_rule_length, 5, "h", "a rule, whole or joined from pieces, is at least this long: longer than any word") \
  X(classify_rule_thickness, 0.4, "h", "a long mark no thicker than this is a rule") \
  X(classify_rule_slenderness, 20, "ratio", "a long mark this many times longer than thick is a rule even where letters touch it") \
  X(classify_large_height, 3, "h", "a mark taller than this is large: more than a line of text") \
  X(classify_large_width, 12, "h", "a mark wider than this and taller than classify_large_wide_height is large (a banner, a picture strip)") \
  X(classify_large_wide_height, 1.5, "h", "how tall a mark wider than classify_large_width must be to be large rather than a line of joined letters") \
  X(classify_piece_width, 1.0 / 3, "h", "a piece of a broken vertical rule is no wider than this") \
  X(classify_piece_height, 1.0 / 3, "h", "a piece of a broken vertical rule is at least this high") \
  X(classify_piece_slenderness, 2, "ratio", "a piece of a broken vertical rule is at least this many times higher than wide") \
  X(classify_piece_seed, 2, "h", "one piece of a broken rule is at least this tall: taller than any letter") \
  X(classify_piece_gap, 1, "h", "the pieces of a broken rule are at most this far apart, one above the next") \
  X(classify_piece_overlap, 0.5, "h", "the next piece of a broken rule may reach back this far over the one before it") \
  X(nontext_hollow_inset, 0.25, "ratio", "the inner part of a large mark leaves out this share of its width and of its height on each side") \
  X(nontext_hollow_ink, 0.05, "ratio", "a large mark whose own ink covers less than this share of its inner part is hollow (a frame)") \
  X(nontext_large_type_width, 3, "ratio", "a solid large mark at most this many times wider than high may be a letter of large type") \
  X(nontext_large_type_heights, 0.75, "ratio", "letters of large type in a row are each at least this share of the other's height") \
  X(nontext_large_type_gap, 1, "ratio", "letters of large type in a row are at most this many of their own heights apart") \
  X(nontext_large_type_overlap, 0.7, "ratio", "letters of large type in a row overlap by at least this share of the lower one's height") \
  X(nontext_frame_drawing_ink, 1, "ratio", "a frame holding more than this many times as much ink of drawings as of text is a figure's frame") \
  X(nontext_page_frame, 0.5, "ratio", "a frame around more than this share of the page is the page's edge or border, not a figure's") \
  X(nontext_drawing_gap, 1, "h", "solid large marks at most this far apart both ways are parts of one drawing") \
  X(nontext_drawing_parts, 8, "count", "a drawing has at least this many parts; large letters and blots of worn type come in ones and twos") \
  X(nontext_drawing_ink, 1, "ratio", "a drawing holds more than this many times as much ink as the text in its box") \
  X(nontext_picture_side, 6, "h", "a drawing or solid mark at least this large both ways is a picture and takes the marks inside it") \
  X(nontext_rule_gap, 1, "h", "upright separators one above another at most this far apart are one rule") \
  X(nontext_solid_ink_line, 1, "h", "only a line lower than this (small marks, as a scan's ragged rim breaks into) may lie on solid ink") \
  X(nontext_solid_ink_reach, 3, "h", "how far above, below and beside such a line the ink is weighed") \
  X(nontext_solid_ink_share, 0.8, "ratio", "a side with more than this share of ink is a solid mass: bold or display type stays below two thirds")

// Several reasons here carry on the sentence of the row above (line_gap_strip, line_gap_strip_px
// and line_gap_strip_share; line_lone_height and line_lone_width), so such rows have to stay
// together and in order to make sense. By those reasons the strip at a text height of 20 px is 10
// px less one, so 9, whereas at 4 px it would be 1 and the floor of 2 px takes over. A reason that
// spells out its number has to be reworded when the value changes.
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

// The four groups are chained by handing the same X to each, so one expansion visits all their
// rows. It is expanded twice below, once for the fields of Rules and once for kRuleTable, which is
// what keeps the two in step. A new group has to be named here, or its rows become neither fields
// nor table entries; the order here is the order of the table.
#define INKLAYOUT_STRUCTURE_RULES(X) \
  INKLAYOUT_SCALE_RULES(X)           \
  INKLAYOUT_NONTEXT_RULES(X)         \
  INKLAYOUT_LINE_RULES(X)            \
  INKLAYOUT_REGION_RULES(X)

// A default-made Rules holds the values of the rows above. Counts and pixels are doubles too, so
// that a single pointer-to-member type can reach any field. A stage either compares against the
// double directly, as MeasureTextHeight does with its limits on width and ink, or first turns it
// into whole pixels or a whole number with Times or Count.
struct Rules {
// The value is pasted in as written and becomes the field's default: classify_piece_width turns
// into `double classify_piece_width = 1.0 / 3;`. The `1.0` matters, since `1 / 3` would be divided
// as integers and give 0. The unit and the reason are dropped here and survive only in the table.
#define INKLAYOUT_RULE_FIELD(name, value, unit, why) double name = value;
  // Names share one scope across the groups, so a name used in two of them does not compile.
  INKLAYOUT_STRUCTURE_RULES(INKLAYOUT_RULE_FIELD)
#undef INKLAYOUT_RULE_FIELD
};

// Describes a rule apart from any particular Rules. For a row `r` and a Rules `rules`,
// `rules.*r.field` is the setting in force, while `r.value` stays the default even after that
// setting is changed.
struct RuleRow {
  const char* name;
  double value;
  // A label for people: `value` is not converted by it, and the stage that reads the rule has to
  // multiply by the right measure itself.
  const char* unit;
  const char* why;
  // Names the field rather than an address, so one constant row serves for reading or setting that
  // rule in whichever Rules it is applied to.
  double Rules::*field;
};

// `#name` and `&Rules::name` come from the same token, so the text looked up and the field reached
// cannot drift apart. The closing comma separates the rows and is allowed after the last one.
#define INKLAYOUT_RULE_ROW(name, value, unit, why) {#name, value, unit, why, &Rules::name},
// `inline` gives the program one table, so a row's address is the same in whichever source file
// asks for it.
inline constexpr RuleRow kRuleTable[] = {INKLAYOUT_STRUCTURE_RULES(INKLAYOUT_RULE_ROW)};
#undef INKLAYOUT_RULE_ROW
// Taken from the table's size, so it follows when rows are added or removed; valid indexes run
// from 0 to kRuleCount - 1.
inline constexpr int32_t kRuleCount = static_cast<int32_t>(sizeof kRuleTable / sizeof kRuleTable[0]);

// The row of a rule by name, nullptr when there is none.
inline const RuleRow* FindRule(const char* name) {
  // strcmp must not be given a null pointer.
  if (name == nullptr) return nullptr;
  // The match is exact, case included. Names are unique, so the first match is the only one, and
  // the pointer returned stays valid for the whole run.
  for (const RuleRow& row : kRuleTable)
    if (std::strcmp(row.name, name) == 0) return &row;
  // An unknown name is an ordinary result, so a caller has to test for nullptr before using
  // `field`.
  return nullptr;
}

// A rule times a measure in whole pixels, truncated as integer arithmetic truncates, and held
// within a range no later sum can overflow whatever a tuner sets.
inline int32_t Times(double rule, int32_t measure) {
  // Multiplied as doubles, which hold any int32_t exactly, so the product cannot overflow as an
  // integer before the limits are applied.
  const double v = rule * measure;
  // Written as a negated comparison so that NaN, which fails any comparison, ends here too; `v <
  // -1e9` would let it through to the cast, where the result is undefined.
  if (!(v > -1e9)) return -1000000000;
  // Two results at this limit add up to 2,000,000,000, still below the int32_t maximum of
  // 2,147,483,647. With nontext_solid_ink_reach set to 1e12, for instance, the reach becomes
  // 1,000,000,000, `b.top - reach` still fits, and ClampTo cuts the box to the page.
  if (v > 1e9) return 1000000000;
  // The fraction is dropped toward zero: 0.4 times 21 is 8.4 and gives 8. A small positive rule
  // can therefore come out as 0, as 0.2 times 4 does, and Count turns 0.9 into 0.
  return static_cast<int32_t>(v);
}

// A rule that is a number of things or of pixels, as a whole number (truncated and held as
// Times holds it), for loop bounds and sizes.
inline int32_t Count(double rule) { return Times(rule, 1); }

}  // namespace structure
}  // namespace inklayout
