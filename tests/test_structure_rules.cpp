// The page-structure rules, each on a small page drawn in ASCII art: one character is a cell of
// 8 x 16 pixels; 'x' is a letter (a 6 x 10 mark, so a space is a word gap as wide as the text
// is high), '#' fills its cell, '-' is a rule 2 pixels high along the top of its cell, '\''
// an accent just above the letter below it, '!' a vertical rule 2 pixels wide down the middle
// of its cell, '|' the same stopping 3 pixels short of the cell's bottom (a rule printed in
// pieces) and 'o' a mark 6 pixels high at the bottom of its cell (smaller than the text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "inklayout/inklayout.h"

namespace {

using inklayout_test::Page;

constexpr int32_t kCellWidth = 8;
constexpr int32_t kCellHeight = 16;

Page Draw(const std::vector<std::string>& art) {
  size_t columns = 0;
  for (const std::string& row : art) columns = std::max(columns, row.size());
  Page page(static_cast<int32_t>(columns) * kCellWidth + 16, static_cast<int32_t>(art.size()) * kCellHeight + 16);
  for (size_t r = 0; r < art.size(); ++r) {
    for (size_t c = 0; c < art[r].size(); ++c) {
      const int32_t x = 8 + static_cast<int32_t>(c) * kCellWidth, y = 8 + static_cast<int32_t>(r) * kCellHeight;
      switch (art[r][c]) {
        case 'x':
          page.Fill(x + 1, y + 3, x + 7, y + 13);
          break;
        case '#':
          page.Fill(x, y, x + kCellWidth, y + kCellHeight);
          break;
        case '-':
          page.Fill(x, y, x + kCellWidth, y + 2);
          break;
        case '\'':
          page.Fill(x + 2, y + 14, x + 5, y + 16);
          break;
        case '!':
          page.Fill(x + 3, y, x + 5, y + kCellHeight);
          break;
        case '|':
          page.Fill(x + 3, y, x + 5, y + kCellHeight - 3);
          break;
        case 'o':
          page.Fill(x + 1, y + 8, x + 7, y + 14);
          break;
        default:
          break;
      }
    }
  }
  return page;
}

struct Result {
  std::vector<InkLayoutRegion> regions;
  std::vector<InkLayoutLine> lines;
  float scale = 0.0f;
  std::string reason;
};

Result Analyze(const Page& page, const InkLayoutStructureOptions* options = nullptr) {
  InkLayoutStructure* s = nullptr;
  Result out;
  EXPECT_EQ(inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, options, &s), INKLAYOUT_OK);
  if (s == nullptr) return out;
  const InkLayoutRegion* regions = inklayout_structure_regions(s);
  out.regions.assign(regions, regions + inklayout_structure_region_count(s));
  const InkLayoutLine* lines = inklayout_structure_lines(s);
  out.lines.assign(lines, lines + inklayout_structure_line_count(s));
  out.scale = inklayout_structure_scale(s);
  out.reason = inklayout_structure_scale_reason(s);
  inklayout_structure_free(s);
  return out;
}

std::vector<InkLayoutRegion> TextRegions(const Result& r) {
  std::vector<InkLayoutRegion> text;
  for (const InkLayoutRegion& region : r.regions) {
    if (region.kind == INKLAYOUT_REGION_TEXT) text.push_back(region);
  }
  return text;
}

bool Meet(const LayoutRect& a, const LayoutRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Columns 2 cells apart: a gap wider than a word gap but within a line's reach, which only the
// white running down between the columns tells apart.
const std::vector<std::string> kTwoColumns = {
    "xxxx xxx xxxxx xx  xxxxx xx xxxx xxx",  //
    "xxx xxxxx xx xxxx  xx xxxxx xxx xxxx",  //
    "xxxxx xx xxxx xxx  xxxx xxx xxxxx xx",  //
    "xx xxxx xxx xxxxx  xxx xxxx xx xxxxx",  //
    "xxxx xxx xxxxx xx  xxxxx xx xxxx xxx",  //
    "xxx xxxxx xx xxxx  xx xxxxx xxx xxxx",  //
};

TEST(StructureRules, TwoColumnsComeOutColumnByColumn) {
  const Result r = Analyze(Draw(kTwoColumns));
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 2u);
  ASSERT_EQ(r.lines.size(), 12u);
  EXPECT_LT(text[0].box.right, text[1].box.left);
  EXPECT_EQ(text[0].order, 0);
  EXPECT_EQ(text[1].order, 1);
  for (int32_t i = 0; i < 12; ++i) {
    const InkLayoutLine& line = r.lines[i];
    EXPECT_EQ(line.region, i < 6 ? 0 : 1);
    if (i % 6 > 0) {
      EXPECT_GT(line.box.top, r.lines[i - 1].box.top);  // top to bottom in a column
    }
  }
}

TEST(StructureRules, HeadingAboveTwoColumnsComesFirst) {
  // Five rows down: the white between the columns must run on over about five lines before it
  // counts as a column gap, and the heading would close it.
  std::vector<std::string> art = {"     xxxxxxx xxxxxxxxxx xxxxxxx", "", "", "", "", ""};
  art.insert(art.end(), kTwoColumns.begin(), kTwoColumns.end());
  const Result r = Analyze(Draw(art));
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 3u);
  EXPECT_LT(text[0].box.bottom, text[1].box.top);  // the heading
  EXPECT_LT(text[1].box.right, text[2].box.left);  // then the left column, then the right one
}

TEST(StructureRules, CaptionAcrossTheGutterIsReadAfterTheColumns) {
  // A caption set across the gap between two columns leaves no clean cut down the page: the
  // columns are still read one after the other, the caption after them.
  const Result r = Analyze(Draw({
      "xxxx xxxxx    xxxx xxxxx",  //
      "xxx xxxxxx    xxx xxxxxx",  //
      "xxxxx xxxx    xxxxx xxxx",  //
      "xxxx xxxxx    xxxx xxxxx",  //
      "        xxxx xxx     xxx",  //
      "        xxx xxxx     xxx",  //
      "        xxxx xxx     xxx",  //
      "xxxx xxxxx    xxxx xxxxx",  //
      "xxx xxxxxx    xxx xxxxxx",  //
      "xxxxx xxxx    xxxxx xxxx",  //
  }));
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[0].box.left, 8 + 1);
  EXPECT_EQ(text[1].box.left, 8 + 1);
  EXPECT_EQ(text[2].box.left, 8 + 14 * kCellWidth + 1);
  EXPECT_EQ(text[3].box.left, 8 + 8 * kCellWidth + 1);
}

TEST(StructureRules, RuleAcrossBothColumnsLeavesTheirGap) {
  // A rule right above both columns closes the white between them upwards; downwards it runs
  // on between lines of text on both sides.
  std::vector<std::string> art = {std::string(36, '-'), ""};
  art.insert(art.end(), kTwoColumns.begin(), kTwoColumns.end());
  art.insert(art.end(), kTwoColumns.begin(), kTwoColumns.end());
  const Result r = Analyze(Draw(art));
  ASSERT_EQ(r.lines.size(), 24u);
  for (const InkLayoutLine& line : r.lines) EXPECT_LT(line.box.right - line.box.left, 18 * kCellWidth);
}

TEST(StructureRules, ColumnGapFoundPastARaggedColumnEdge) {
  // The first letter of one line of the right column starts 3 pixels early (an overhang, a
  // quote): the white between the columns runs on beside it, though not just before each line.
  Page page = Draw(kTwoColumns);
  const int32_t left = 8 + 19 * kCellWidth + 1, y = 8 + 3 * kCellHeight;
  page.Fill(left - 3, y + 3, left, y + 13);
  const Result r = Analyze(page);
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(r.lines.size(), 12u);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_LT(text[0].box.right, text[1].box.left);
}

TEST(StructureRules, OneLineOfLargeTypeMakesNoColumnGap) {
  // A letter-spaced line under a title in large type: the white of its word gaps runs on up
  // through gaps between the large letters, with ink on both sides, but one line of type on
  // each side is no pair of columns. (The line at the bottom is far enough down to leave the
  // white alone; it gives the page enough marks to measure.)
  Page page = Draw({"", "", "", "", "x x x x  x x x x  x x x x", "", "", "", "", "", "xxxx xxx xxxxx xx xxxx"});
  for (int32_t k = 0; k < 5; ++k) page.Fill(6 + 36 * k, 12, 6 + 36 * k + 24, 52);
  const Result r = Analyze(page);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[1].box.left, 8 + 1);
  EXPECT_EQ(r.lines[1].box.right, 8 + 24 * kCellWidth + 7);
}

TEST(StructureRules, RuleInPiecesKeepsLinesInTheirColumns) {
  // The gap on either side of the rule is narrower than a word gap, and no piece of the rule is
  // long enough to be a rule alone: a short piece would pass for a letter and carry each line
  // across. Together, one above another, they are one rule.
  const Result r = Analyze(Draw({
      "xxxx xxx xxxxx xx!xxxxx xx xxxx xxx",  //
      "xxx xxxxx xx xxxx!xx xxxxx xxx xxxx",  //
      "xxxxx xx xxxx xxx|xxxx xxx xxxxx xx",  //
      "xx xxxx xxx xxxxx|xxx xxxx xx xxxxx",  //
      "xxxx xxx xxxxx xx!xxxxx xx xxxx xxx",  //
      "xxx xxxxx xx xxxx!xx xxxxx xxx xxxx",  //
      "xxxxx xx xxxx xxx|xxxx xxx xxxxx xx",  //
      "xx xxxx xxx xxxxx|xxx xxxx xx xxxxx",  //
  }));
  const int32_t rule = 8 + 17 * kCellWidth + 3;
  ASSERT_EQ(r.lines.size(), 16u);
  for (const InkLayoutLine& line : r.lines) EXPECT_TRUE(line.box.right <= rule || line.box.left >= rule + 2);
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 2u);
  int32_t separators = 0;
  for (const InkLayoutRegion& region : r.regions) {
    if (region.kind != INKLAYOUT_REGION_SEPARATOR) continue;
    ++separators;
    EXPECT_EQ(region.box.left, rule);
    EXPECT_EQ(region.box.top, 8);
    EXPECT_EQ(region.box.bottom, 8 + 8 * kCellHeight - 3);
  }
  EXPECT_EQ(separators, 1);  // its pieces are reported as one rule
}

TEST(StructureRules, LettersTouchingBesideARuleWidenNoLineAcrossIt) {
  // Two columns a word gap apart with a rule between them, and two letters of two lines of the
  // right column touching, just past the rule: they belong to the right column's lines.
  Page page = Draw({
      "xxxx xxxxx!xxx xxxx xxx",  //
      "xxx xxxxxx!xxxx xxx xxx",  //
      "xxxxx xxxx! xx xxxx xxx",  //
      "xxxx xxxxx! xx xxx xxxx",  //
      "xxx xxxxxx!xxxxx xx xxx",  //
      "xxxxx xxxx!xxx xxxx xxx",  //
  });
  page.Fill(8 + 11 * kCellWidth + 1, 8 + 2 * kCellHeight + 3, 8 + 11 * kCellWidth + 7, 8 + 3 * kCellHeight + 13);
  const Result r = Analyze(page);
  const int32_t rule = 8 + 10 * kCellWidth + 4;
  for (const InkLayoutLine& line : r.lines) {
    EXPECT_TRUE(line.box.right <= rule || line.box.left >= rule)
        << line.box.left << ".." << line.box.right << " at " << line.box.top;
  }
}

TEST(StructureRules, WordTouchingTheLineBelowStaysInItsLine) {
  // A word of the first line whose letters all reach down into the letters under them (tight
  // leading: each is one tall mark over both lines, most of it in the second). The first line
  // runs across it, and is not left in two pieces a gap too wide for a line apart.
  std::vector<std::string> art = {
      "xxxx xxx    xxxx xxx xxxx",  //
      "xxx xxxx    xxx xxxxx xxx",  //
  };
  art.insert(art.end(), 4, "");
  art.insert(art.end(), {"xxxx xxx xxxxx xx xxxx xxx", "xxx xxxxx xx xxxx xxx xxxx"});
  Page page = Draw(art);
  for (int32_t c = 9; c <= 11; ++c)
    page.Fill(8 + c * kCellWidth + 1, 8 + 6, 8 + c * kCellWidth + 7, 8 + kCellHeight + 13);
  const Result r = Analyze(page);
  int32_t first = 0;
  for (const InkLayoutLine& line : r.lines) {
    if (line.box.top >= 8 + kCellHeight) continue;
    ++first;
    EXPECT_EQ(line.box.left, 8 + 1);
    EXPECT_EQ(line.box.right, 8 + 24 * kCellWidth + 7);
  }
  EXPECT_EQ(first, 1);
}

TEST(StructureRules, TallMarkJoinsNoLineFarAfterIt) {
  // A tall mark (letters touching, taken after the others) alone at the left, on the row of a
  // line that starts far to its right: it is out of that line's reach as much as if it came after it.
  Page page = Draw({
      "xxxx xxx xx          xxxx xxx xxxx",  //
      "xxx xxxx xxx         xxx xxxx xxxx",  //
      "                     xxxx xx xxxxx",  //
      "",                                    //
      "xxxx xxx xx          xxxx xxx xxxx",  //
  });
  page.Fill(8 + 1, 8 + 2 * kCellHeight + 3, 8 + 7, 8 + 2 * kCellHeight + 27);
  const Result r = Analyze(page);
  for (const InkLayoutLine& line : r.lines) {
    if (line.box.top >= 8 + 2 * kCellHeight && line.box.top < 8 + 3 * kCellHeight) {
      EXPECT_EQ(line.box.left, 8 + 21 * kCellWidth + 1);
    }
  }
}

TEST(StructureRules, FigureBecomesFigureRegionAndNoText) {
  const Page page = Draw({
      "xxxx xxx xxxx xxx xxxx",  //
      "xxx xxxx xxx xxxx xxx",   //
      "##########  xxxx xxxxx",  //
      "##########  xxx xxxx x",  //
      "##########  xx xxxx xx",  //
      "##########  xxxx xxx x",  //
      "##########  xxx xx xxx",  //
      "xxxx xxx xxxx xxx xxxx",  //
  });
  const LayoutRect block{8, 8 + 2 * kCellHeight, 8 + 10 * kCellWidth, 8 + 7 * kCellHeight};
  const Result r = Analyze(page);
  int32_t figures = 0;
  for (const InkLayoutRegion& region : r.regions) {
    if (region.kind != INKLAYOUT_REGION_FIGURE) continue;
    ++figures;
    EXPECT_EQ(region.box.left, block.left);
    EXPECT_EQ(region.box.top, block.top);
    EXPECT_EQ(region.box.right, block.right);
    EXPECT_EQ(region.box.bottom, block.bottom);
  }
  EXPECT_EQ(figures, 1);
  EXPECT_EQ(r.lines.size(), 8u);
  for (const InkLayoutLine& line : r.lines) EXPECT_FALSE(Meet(line.box, block));
}

TEST(StructureRules, MarksTornOffASolidBorderAreNoLine) {
  // The dark band of a scan's edge, with bits of its ragged rim just above it: small marks in
  // a row, as a line of small type would be, but against solid ink.
  std::vector<std::string> art = {
      "xxxx xxx xxxx xxx xxxx xxx xxxxx",  //
      "xxx xxxx xxx xxxx xxx xxxx xxxx",   //
      "xxxx xxx xxxx xxx xxxx xxx xxxxx",  //
      "",                                  //
      "   oo o ooo oo oo ooo o oo oo",     //
  };
  const Result loose = Analyze(Draw(art));
  EXPECT_EQ(loose.lines.size(), 4u);  // without the border, small type is a line
  for (int32_t k = 0; k < 3; ++k) art.push_back(std::string(34, '#'));
  const Result r = Analyze(Draw(art));
  ASSERT_EQ(r.lines.size(), 3u);
  for (const InkLayoutLine& line : r.lines) EXPECT_LT(line.box.bottom, 8 + 3 * kCellHeight);
}

TEST(StructureRules, DrawingInManyPartsIsOneFigureWithItsLabel) {
  // Eight strokes of a drawing, each too small for a picture, standing a cell apart at three
  // heights (so that no two look like letters of one line of large type), and a label among them.
  std::vector<std::string> art = {"xxxx xxx xxxx xxx xxxx", "xxxx xxx xxxx xxx xxx", ""};
  art.resize(8, std::string(16, ' '));
  for (int32_t k = 0; k < 8; ++k) {
    for (int32_t row = 3 + k % 3; row < 5 + k % 3; ++row) art[row][2 * k] = '#';
  }
  art[6].replace(0, 3, "xxx");
  const LayoutRect drawing{8, 8 + 3 * kCellHeight, 8 + 15 * kCellWidth, 8 + 7 * kCellHeight};
  const Result r = Analyze(Draw(art));
  int32_t figures = 0;
  for (const InkLayoutRegion& region : r.regions) {
    if (region.kind != INKLAYOUT_REGION_FIGURE) continue;
    ++figures;
    EXPECT_EQ(region.box.left, drawing.left);
    EXPECT_EQ(region.box.top, drawing.top);
    EXPECT_EQ(region.box.right, drawing.right);
    EXPECT_EQ(region.box.bottom, drawing.bottom);
  }
  EXPECT_EQ(figures, 1);
  ASSERT_EQ(r.lines.size(), 2u);
  for (const InkLayoutLine& line : r.lines) EXPECT_FALSE(Meet(line.box, drawing));
}

TEST(StructureRules, RuleSplitsRegions) {
  // The rule lies in the ordinary gap between two lines: without it they would be one block.
  const Result r = Analyze(Draw({
      "xxxx xxx xxxxx xx xxxx",  //
      "xxx xxxxx xx xxxx xxx",   //
      "xxxxx xx xxxx xxx xxxx",  //
      "----------------------",  //
      "xxxx xxx xxxxx xx xxxx",  //
      "xxx xxxxx xx xxxx xxx",   //
  }));
  EXPECT_EQ(r.lines.size(), 5u);
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].lineCount, 3);
  EXPECT_EQ(text[1].lineCount, 2);
  int32_t separators = 0;
  for (const InkLayoutRegion& region : r.regions) separators += region.kind == INKLAYOUT_REGION_SEPARATOR;
  EXPECT_EQ(separators, 1);
}

TEST(StructureRules, PieceOfALineInsideABlockIsPartOfIt) {
  // The first line's last words stand further off than a line reaches: a line of their own,
  // which nothing above takes into a block. It lies inside the paragraph's box, and blocks do
  // not overlap.
  const Result r = Analyze(Draw({
      "xxxx xxx xxxxx    xxxx xxx",  //
      "xxx xxxxx xx xxxx xxxxx xx",  //
      "xxxxx xx xxxx xxx xxxx xxx",  //
      "xx xxxx xxx xxxxx xx xxxxx",  //
  }));
  ASSERT_EQ(r.lines.size(), 5u);
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].lineCount, 5);
}

TEST(StructureRules, IndentAfterAShortLineStartsAParagraph) {
  // The last line of a paragraph ends short of the block's right edge; the next, indented,
  // starts another paragraph.
  const Result r = Analyze(Draw({
      "xxxx xxx xxxxx xx xxxx xxx",  //
      "xxx xxxxx xx xxxx xxxxx xx",  //
      "xxxxx xx xxxx",               //
      "   xxxx xxx xxxxx xx xxxxx",  //
      "xx xxxx xxx xxxxx xx xxxxx",  //
  }));
  ASSERT_EQ(r.lines.size(), 5u);
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].lineCount, 3);
  EXPECT_EQ(text[1].lineCount, 2);
}

TEST(StructureRules, HangingIndentUnderAFullLineIsNoParagraph) {
  // A numbered list: each item's next lines are indented under a first line that runs to the
  // block's right edge. One block.
  const Result r = Analyze(Draw({
      "xxxx xxx xxxxx xx xxxx xxx",  //
      "xx xxxx xxx xxxx xxxxx xxx",  //
      "x. xxxx xxx xxxxx xx xxxxx",  //
      "   xxx xxxxx xx xxxx xxxxx",  //
      "   xxxxx xx xxxx",            //
      "x. xxxx xxxxx xx xxxx xxxx",  //
      "   xx xxxx xxx xxxxx xx xx",  //
  }));
  ASSERT_EQ(r.lines.size(), 7u);
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].lineCount, 7);
}

TEST(StructureRules, TableRowsJoinThroughTheirLabels) {
  // Rows of four cells, each a cell's width or less from the next (the cells at the ends have
  // one neighbour only), stand further apart than the cells reach down; the row labels, two
  // lines each, make one block beside them. Label column and cells are one table.
  const Result r = Analyze(Draw({
      "xxxxx xxx     xxx         xxx         xxx         xxx",  //
      "xxx xxxx",                                               //
      "xxxx xx       xxx         xxx         xxx         xxx",  //
      "xx xxxxx",                                               //
      "xxx xxx       xxx         xxx         xxx         xxx",  //
  }));
  ASSERT_EQ(r.lines.size(), 17u);
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].lineCount, 17);
}

TEST(StructureRules, FragmentsOfOneLineJoin) {
  // Wide gaps (two cells) in lines that stand alone, further apart than a column's gap would
  // have to run, and an accent over a letter.
  std::vector<std::string> art = {"        '", "xxxx  xxxx  xxxxx  xxx  xxxx"};
  for (const char* line : {"xxx  xxxxx  xxxx  xxxx", "xxxxx  xxx  xxxx  xxxxx"}) {
    art.insert(art.end(), 6, "");
    art.push_back(line);
  }
  const Result r = Analyze(Draw(art));
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].box.left, 8 + 1);
  EXPECT_EQ(r.lines[0].box.right, 8 + 27 * kCellWidth + 7);
  EXPECT_EQ(r.lines[0].box.top, 8 + 14);  // the accent belongs to the line under it
  EXPECT_EQ(r.lines[0].height, 10);
}

TEST(StructureRules, LineInBoldTypeStopsAtANarrowGutter) {
  // Two columns a gap of two cells apart, as wide as a word gap of the bold line across them:
  // the second column's first mark starts a line there, and the next marks join it rather than
  // the line of the first column that ends before it.
  const Result r = Analyze(Draw({
      "xxxx xxx xxxxx  xxx xxxx xxxx",  //
      "xxx xxxx xxxxx  xxxx xxx xxxx",  //
      "xxxxx xxx xxxx  xxx xxxxx xxx",  //
      "# # # # # # #   # # # # # # #",  //
      "xxxx xxxxx xxx  xxxx xxx xxxx",  //
      "xxx xxxx xxxxx  xxxxx xxxx xx",  //
      "xxxxx xxx xxxx  xxx xxxx xxxx",  //
  }));
  for (const InkLayoutLine& line : r.lines) {
    const bool left = line.box.right <= 8 + 15 * kCellWidth, right = line.box.left >= 8 + 16 * kCellWidth;
    EXPECT_TRUE(left || right) << line.box.left << ".." << line.box.right << " at " << line.box.top;
  }
}

TEST(StructureRules, WideJustifiedGapsStayInTheirLine) {
  // A narrow column set justified, and words letter-spaced for emphasis: gaps of three cells
  // (two and a half text heights and more) that no white running down the column makes a gap
  // between columns.
  const Result r = Analyze(Draw({
      "xxxx xxx xxxxx xx xxxx xxx",  //
      "xxx   x x x x   xxxx   xxx",  //
      "xxxxx xx xxxx xxx xxxx xxx",  //
      "xx xxxx xxx xxxxx xx xxxxx",  //
  }));
  ASSERT_EQ(r.lines.size(), 4u);
  for (const InkLayoutLine& line : r.lines) EXPECT_EQ(line.box.left, 8 + 1);
}

TEST(StructureRules, TitleInLargeTypeIsKept) {
  Page page = Draw({
      "",
      "",
      "",
      "",
      "xxxx xxx xxxxx xx xxxx xxx",
      "xxx xxxxx xx xxxx xxx xxxx",
  });
  // Six letters four times the height of the text.
  for (int32_t k = 0; k < 6; ++k) page.Fill(16 + 30 * k, 12, 16 + 30 * k + 24, 52);
  const Result r = Analyze(page);
  for (const InkLayoutRegion& region : r.regions) EXPECT_NE(region.kind, INKLAYOUT_REGION_FIGURE);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].box.left, 16);
  EXPECT_EQ(r.lines[0].box.top, 12);
  EXPECT_EQ(r.lines[0].box.right, 16 + 30 * 5 + 24);
  EXPECT_EQ(r.lines[0].height, 40);
}

TEST(StructureRules, ScaleComesFromTheMarksNotFromATagOf72Dpi) {
  // Text 24 px high, as on a 300-dpi page, in a file that says 72 dpi.
  Page page(640, 240);
  for (int32_t row = 0; row < 4; ++row) {
    for (int32_t k = 0; k < 30; ++k) {
      if ((k + 2 * row) % 6 == 5) continue;  // word gaps, not lined up from row to row (that would be columns)
      page.Fill(16 + 20 * k, 16 + 56 * row, 16 + 20 * k + 14, 16 + 56 * row + 24);
    }
  }
  InkLayoutStructureOptions options{};
  options.resolution = 72;
  const Result hinted = Analyze(page, &options);
  EXPECT_FLOAT_EQ(hinted.scale, 0.5f);
  EXPECT_NE(hinted.reason.find("72 dpi ignored"), std::string::npos) << hinted.reason;
  EXPECT_EQ(hinted.lines.size(), 4u);
  options.forceResolution = 1;
  const Result forced = Analyze(page, &options);
  EXPECT_FLOAT_EQ(forced.scale, 1.0f);
  EXPECT_EQ(forced.lines.size(), 4u);
  // A tag that agrees with the marks is said to; one that puts them at under 2 points is not
  // believed. Neither moves the scale.
  options.forceResolution = 0;
  options.resolution = 300;
  const Result agreeing = Analyze(page, &options);
  EXPECT_FLOAT_EQ(agreeing.scale, 0.5f);
  EXPECT_NE(agreeing.reason.find("agrees"), std::string::npos) << agreeing.reason;
  options.resolution = 1200;
  const Result far = Analyze(page, &options);
  EXPECT_FLOAT_EQ(far.scale, 0.5f);
  EXPECT_NE(far.reason.find("1200 dpi ignored"), std::string::npos) << far.reason;
  // A requested factor that is no power of two is used as it is.
  InkLayoutStructureOptions requested{};
  requested.scale = 0.75f;
  const Result scaled = Analyze(page, &requested);
  EXPECT_FLOAT_EQ(scaled.scale, 0.75f);
  ASSERT_EQ(scaled.lines.size(), 4u);
  EXPECT_NEAR(scaled.lines[0].box.top, 16, 2);
  EXPECT_NEAR(scaled.lines[0].box.bottom, 40, 2);
  // Lines come back in page pixels at either scale.
  ASSERT_FALSE(hinted.lines.empty());
  EXPECT_EQ(hinted.lines[0].box.top, 16);
  EXPECT_EQ(hinted.lines[0].box.left, 16);
}

TEST(StructureRules, EveryLineIsReturned) {
  // 60 rows of 10 words set far apart: 600 lines, more than any table of the classic analysis.
  std::vector<std::string> art(60, std::string());
  for (std::string& row : art) {
    for (int32_t k = 0; k < 10; ++k) row += "xxxx      ";
  }
  const Result r = Analyze(Draw(art));
  EXPECT_EQ(r.lines.size(), 600u);
}

TEST(StructureRules, EmptyPageHasNoRegion) {
  const uint8_t row[1] = {0};
  const uint8_t* rows[1] = {row};
  InkLayoutStructure* result = nullptr;
  ASSERT_EQ(inklayout_structure_analyze(nullptr, rows, 8, 1, nullptr, &result), INKLAYOUT_OK);
  EXPECT_EQ(inklayout_structure_region_count(result), 0);
  inklayout_structure_free(result);
}

}  // namespace
