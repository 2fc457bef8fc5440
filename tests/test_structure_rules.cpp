// The page-structure rules, each on a small page drawn in ASCII art at a text height h, and run
// at several: rules stated in text heights must hold whatever the size of the type. One
// character is a cell 0.8 h wide and 1.6 h high (8 x 16 pixels at h = 10); every measure below
// is in tenths of h, rounded. 'x' is a letter (0.6 h wide and h high, so a space is a word gap as
// wide as the text is high), '#' fills its cell, '-' is a rule 0.2 h high along the top of its
// cell, '\'' an accent just above the letter below it, '!' a vertical rule 0.2 h wide down the
// middle of its cell, '|' the same stopping 0.3 h short of the cell's bottom (a rule printed in
// pieces) and 'o' a mark 0.6 h high at the bottom of its cell (smaller than the text).
//
// The pages are analysed at full size (a requested scale of 1): they are about the rules of the
// stages, and at h = 24 the working scale would otherwise halve them, so that h = 24 would test
// h = 12 again. Every page has far more than the 20 letters the text height is measured from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "inklayout/inklayout.h"

namespace {

using inklayout_test::Page;

// The text heights every rule fixture runs at: small print at 150 dpi to body text at 300 dpi.
const int32_t kTextHeights[] = {6, 10, 16, 24};

// The measures of a page drawn at text height h.
struct Cells {
  int32_t h = 10;
  // `tenths` tenths of the text height, rounded to whole pixels.
  int32_t Of(int32_t tenths) const { return (tenths * h + 5) / 10; }
  int32_t width() const { return Of(8); }
  int32_t height() const { return Of(16); }
  int32_t margin() const { return Of(8); }
  // Where a letter's ink starts across and down its cell, and how wide it is: about 0.6 h, and
  // just so wide that a word gap (a space and the gap after a letter) is h, neither more nor
  // less, at every h. The line stage looks for a column gap past gaps wider than h, and rounding
  // the two apart would put a word gap a pixel past that.
  int32_t inset() const { return Of(1); }
  int32_t top() const { return Of(3); }
  int32_t letter() const { return 2 * width() - h; }
  // The thickness of a rule.
  int32_t thin() const { return std::max(1, Of(2)); }
  // The left and top edges of the cell at column c and row r.
  int32_t X(int32_t c) const { return margin() + c * width(); }
  int32_t Y(int32_t r) const { return margin() + r * height(); }
  // The left and right edges of the ink of a letter at column c.
  int32_t LetterLeft(int32_t c) const { return X(c) + inset(); }
  int32_t LetterRight(int32_t c) const { return X(c) + inset() + letter(); }
};

Page DrawPage(const Cells& g, const std::vector<std::string>& art) {
  size_t columns = 0;
  for (const std::string& row : art) columns = std::max(columns, row.size());
  // At least 8 h high: the text height is measured from letters no taller than an eighth of the
  // page, and a page of four rows is just that high (at h = 24 the cells, 38 px for 38.4, would
  // leave it 2 px short).
  Page page(static_cast<int32_t>(columns) * g.width() + 2 * g.margin(),
            std::max(static_cast<int32_t>(art.size()) * g.height() + 2 * g.margin(), 8 * g.h));
  for (size_t r = 0; r < art.size(); ++r) {
    for (size_t c = 0; c < art[r].size(); ++c) {
      const int32_t x = g.X(static_cast<int32_t>(c)), y = g.Y(static_cast<int32_t>(r));
      switch (art[r][c]) {
        case 'x':
          page.Fill(x + g.inset(), y + g.top(), x + g.inset() + g.letter(), y + g.top() + g.h);
          break;
        case '#':
          page.Fill(x, y, x + g.width(), y + g.height());
          break;
        case '-':
          page.Fill(x, y, x + g.width(), y + g.thin());
          break;
        case '\'':
          page.Fill(x + g.Of(2), y + g.height() - g.Of(2), x + g.Of(2) + g.Of(3), y + g.height());
          break;
        case '!':
          page.Fill(x + g.Of(3), y, x + g.Of(3) + g.thin(), y + g.height());
          break;
        case '|':
          page.Fill(x + g.Of(3), y, x + g.Of(3) + g.thin(), y + g.height() - g.Of(3));
          break;
        case 'o':
          // 0.6 h square: marks under 0.55 h are dots and accents, not type.
          page.Fill(x + g.inset(), y + g.Of(14) - g.Of(6), x + g.inset() + g.Of(6), y + g.Of(14));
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

Result Analyze(const Page& page, const InkLayoutStructureOptions* options) {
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

// A rule fixture, run once for each text height of the table.
class StructureRulesAt : public ::testing::TestWithParam<int32_t> {
 protected:
  Cells g{GetParam()};
  Page Draw(const std::vector<std::string>& art) const { return DrawPage(g, art); }
  // At full size, once the page's own choice of scale has said that it measures text of the
  // height it was drawn at (and not the height assumed when too few marks are found).
  Result Analyze(const Page& page) const {
    const std::string measured = ::Analyze(page, nullptr).reason;
    EXPECT_EQ(measured.rfind("text height " + std::to_string(g.h) + " px", 0), 0u) << measured;
    InkLayoutStructureOptions options{};
    options.scale = 1.0f;
    return ::Analyze(page, &options);
  }
};

// Tests named by their text height: StructureRulesAt.TwoColumnsComeOutColumnByColumn/h16.
std::string TextHeightName(const ::testing::TestParamInfo<int32_t>& size) { return "h" + std::to_string(size.param); }

INSTANTIATE_TEST_SUITE_P(TextHeights, StructureRulesAt, ::testing::ValuesIn(kTextHeights), TextHeightName);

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

TEST_P(StructureRulesAt, TwoColumnsComeOutColumnByColumn) {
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

TEST_P(StructureRulesAt, HeadingAboveTwoColumnsComesFirst) {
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

TEST_P(StructureRulesAt, CaptionAcrossTheGutterIsReadAfterTheColumns) {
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
  EXPECT_EQ(text[0].box.left, g.LetterLeft(0));
  EXPECT_EQ(text[1].box.left, g.LetterLeft(0));
  EXPECT_EQ(text[2].box.left, g.LetterLeft(14));
  EXPECT_EQ(text[3].box.left, g.LetterLeft(8));
}

TEST_P(StructureRulesAt, RuleAcrossBothColumnsLeavesTheirGap) {
  // A rule right above both columns closes the white between them upwards; downwards it runs
  // on between lines of text on both sides.
  std::vector<std::string> art = {std::string(36, '-'), ""};
  art.insert(art.end(), kTwoColumns.begin(), kTwoColumns.end());
  art.insert(art.end(), kTwoColumns.begin(), kTwoColumns.end());
  const Result r = Analyze(Draw(art));
  ASSERT_EQ(r.lines.size(), 24u);
  for (const InkLayoutLine& line : r.lines) EXPECT_LT(line.box.right - line.box.left, 18 * g.width());
}

TEST_P(StructureRulesAt, ColumnGapFoundPastARaggedColumnEdge) {
  // The first letter of one line of the right column starts 0.3 h early (an overhang, a quote):
  // the white between the columns runs on beside it, though not just before each line.
  Page page = Draw(kTwoColumns);
  const int32_t left = g.LetterLeft(19), y = g.Y(3) + g.top();
  page.Fill(left - g.Of(3), y, left, y + g.h);
  const Result r = Analyze(page);
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(r.lines.size(), 12u);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_LT(text[0].box.right, text[1].box.left);
}

TEST_P(StructureRulesAt, OneLineOfLargeTypeMakesNoColumnGap) {
  // A letter-spaced line under a title in large type (letters 4 h high): the white of its word
  // gaps runs on up through gaps between the large letters, with ink on both sides, but one line
  // of type on each side is no pair of columns. (The line at the bottom is far enough down to
  // leave the white alone; it gives the page enough marks to measure.)
  Page page = Draw({"", "", "", "", "x x x x  x x x x  x x x x", "", "", "", "", "", "xxxx xxx xxxxx xx xxxx"});
  for (int32_t k = 0; k < 5; ++k) page.Fill(g.Of(6 + 36 * k), g.Of(12), g.Of(6 + 36 * k + 24), g.Of(12) + 4 * g.h);
  const Result r = Analyze(page);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[1].box.left, g.LetterLeft(0));
  EXPECT_EQ(r.lines[1].box.right, g.LetterRight(24));
}

TEST_P(StructureRulesAt, RuleInPiecesKeepsLinesInTheirColumns) {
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
  const int32_t rule = g.X(17) + g.Of(3);
  ASSERT_EQ(r.lines.size(), 16u);
  for (const InkLayoutLine& line : r.lines) EXPECT_TRUE(line.box.right <= rule || line.box.left >= rule + g.thin());
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 2u);
  int32_t separators = 0;
  for (const InkLayoutRegion& region : r.regions) {
    if (region.kind != INKLAYOUT_REGION_SEPARATOR) continue;
    ++separators;
    EXPECT_EQ(region.box.left, rule);
    EXPECT_EQ(region.box.top, g.Y(0));
    EXPECT_EQ(region.box.bottom, g.Y(8) - g.Of(3));
  }
  EXPECT_EQ(separators, 1);  // its pieces are reported as one rule
}

TEST_P(StructureRulesAt, LettersTouchingBesideARuleWidenNoLineAcrossIt) {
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
  page.Fill(g.LetterLeft(11), g.Y(2) + g.top(), g.LetterRight(11), g.Y(3) + g.top() + g.h);
  const Result r = Analyze(page);
  const int32_t rule = g.X(10) + g.Of(3) + g.thin() / 2;
  for (const InkLayoutLine& line : r.lines) {
    EXPECT_TRUE(line.box.right <= rule || line.box.left >= rule)
        << line.box.left << ".." << line.box.right << " at " << line.box.top;
  }
}

TEST_P(StructureRulesAt, WordTouchingTheLineBelowStaysInItsLine) {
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
    page.Fill(g.LetterLeft(c), g.Y(0) + g.Of(6), g.LetterRight(c), g.Y(1) + g.top() + g.h);
  const Result r = Analyze(page);
  int32_t first = 0;
  for (const InkLayoutLine& line : r.lines) {
    if (line.box.top >= g.Y(1)) continue;
    ++first;
    EXPECT_EQ(line.box.left, g.LetterLeft(0));
    EXPECT_EQ(line.box.right, g.LetterRight(24));
  }
  EXPECT_EQ(first, 1);
}

TEST_P(StructureRulesAt, TallMarkJoinsNoLineFarAfterIt) {
  // A tall mark (letters touching, taken after the others) alone at the left, on the row of a
  // line that starts far to its right: it is out of that line's reach as much as if it came after it.
  Page page = Draw({
      "xxxx xxx xx          xxxx xxx xxxx",  //
      "xxx xxxx xxx         xxx xxxx xxxx",  //
      "                     xxxx xx xxxxx",  //
      "",                                    //
      "xxxx xxx xx          xxxx xxx xxxx",  //
  });
  page.Fill(g.LetterLeft(0), g.Y(2) + g.top(), g.LetterRight(0), g.Y(2) + g.top() + g.Of(24));
  const Result r = Analyze(page);
  for (const InkLayoutLine& line : r.lines) {
    if (line.box.top >= g.Y(2) && line.box.top < g.Y(3)) {
      EXPECT_EQ(line.box.left, g.LetterLeft(21));
    }
  }
}

TEST_P(StructureRulesAt, FigureBecomesFigureRegionAndNoText) {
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
  const LayoutRect block{g.X(0), g.Y(2), g.X(10), g.Y(7)};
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

TEST_P(StructureRulesAt, MarksTornOffASolidBorderAreNoLine) {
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
  for (const InkLayoutLine& line : r.lines) EXPECT_LT(line.box.bottom, g.Y(3));
}

TEST_P(StructureRulesAt, DrawingInManyPartsIsOneFigureWithItsLabel) {
  // Eight strokes of a drawing, each too small for a picture, standing a cell apart at three
  // heights (so that no two look like letters of one line of large type), and a label among them.
  std::vector<std::string> art = {"xxxx xxx xxxx xxx xxxx", "xxxx xxx xxxx xxx xxx", ""};
  art.resize(8, std::string(16, ' '));
  for (int32_t k = 0; k < 8; ++k) {
    for (int32_t row = 3 + k % 3; row < 5 + k % 3; ++row) art[row][2 * k] = '#';
  }
  art[6].replace(0, 3, "xxx");
  const LayoutRect drawing{g.X(0), g.Y(3), g.X(15), g.Y(7)};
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

TEST_P(StructureRulesAt, RuleSplitsRegions) {
  // The rule lies in the ordinary gap between two lines, 0.2 h high in the middle of its 0.6 h:
  // without it they would be one block.
  Page page = Draw({
      "xxxx xxx xxxxx xx xxxx",  //
      "xxx xxxxx xx xxxx xxx",   //
      "xxxxx xx xxxx xxx xxxx",  //
      "xxxx xxx xxxxx xx xxxx",  //
      "xxx xxxxx xx xxxx xxx",   //
  });
  const Result loose = Analyze(page);
  ASSERT_EQ(TextRegions(loose).size(), 1u);
  const int32_t middle = (g.Y(2) + g.top() + g.h + g.Y(3) + g.top()) / 2;
  page.Fill(g.X(0), middle - g.thin() / 2, g.X(22), middle - g.thin() / 2 + g.thin());
  const Result r = Analyze(page);
  EXPECT_EQ(r.lines.size(), 5u);
  const std::vector<InkLayoutRegion> text = TextRegions(r);
  ASSERT_EQ(text.size(), 2u);
  EXPECT_EQ(text[0].lineCount, 3);
  EXPECT_EQ(text[1].lineCount, 2);
  int32_t separators = 0;
  for (const InkLayoutRegion& region : r.regions) separators += region.kind == INKLAYOUT_REGION_SEPARATOR;
  EXPECT_EQ(separators, 1);
}

TEST_P(StructureRulesAt, PieceOfALineInsideABlockIsPartOfIt) {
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

TEST_P(StructureRulesAt, IndentAfterAShortLineStartsAParagraph) {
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

TEST_P(StructureRulesAt, HangingIndentUnderAFullLineIsNoParagraph) {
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

TEST_P(StructureRulesAt, TableRowsJoinThroughTheirLabels) {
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

TEST_P(StructureRulesAt, FragmentsOfOneLineJoin) {
  // Wide gaps (two cells) in lines that stand alone, further apart than a column's gap would
  // have to run, and an accent over a letter.
  std::vector<std::string> art = {"        '", "xxxx  xxxx  xxxxx  xxx  xxxx"};
  for (const char* line : {"xxx  xxxxx  xxxx  xxxx", "xxxxx  xxx  xxxx  xxxxx"}) {
    art.insert(art.end(), 6, "");
    art.push_back(line);
  }
  const Result r = Analyze(Draw(art));
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].box.left, g.LetterLeft(0));
  EXPECT_EQ(r.lines[0].box.right, g.LetterRight(27));
  EXPECT_EQ(r.lines[0].box.top, g.Y(1) - g.Of(2));  // the accent belongs to the line under it
  EXPECT_EQ(r.lines[0].height, g.h);
}

TEST_P(StructureRulesAt, LineInBoldTypeStopsAtANarrowGutter) {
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
    const bool left = line.box.right <= g.X(15), right = line.box.left >= g.X(16);
    EXPECT_TRUE(left || right) << line.box.left << ".." << line.box.right << " at " << line.box.top;
  }
}

TEST_P(StructureRulesAt, WideJustifiedGapsStayInTheirLine) {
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
  for (const InkLayoutLine& line : r.lines) EXPECT_EQ(line.box.left, g.LetterLeft(0));
}

TEST_P(StructureRulesAt, TitleInLargeTypeIsKept) {
  Page page = Draw({
      "",
      "",
      "",
      "",
      "xxxx xxx xxxxx xx xxxx xxx",
      "xxx xxxxx xx xxxx xxx xxxx",
  });
  // Six letters four times the height of the text, 2.4 h wide and 3 h apart.
  for (int32_t k = 0; k < 6; ++k) page.Fill(g.Of(16 + 30 * k), g.Of(12), g.Of(16 + 30 * k + 24), g.Of(12) + 4 * g.h);
  const Result r = Analyze(page);
  for (const InkLayoutRegion& region : r.regions) EXPECT_NE(region.kind, INKLAYOUT_REGION_FIGURE);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0].box.left, g.Of(16));
  EXPECT_EQ(r.lines[0].box.top, g.Of(12));
  EXPECT_EQ(r.lines[0].box.right, g.Of(16 + 30 * 5 + 24));
  EXPECT_EQ(r.lines[0].height, 4 * g.h);
}

TEST_P(StructureRulesAt, EveryLineIsReturned) {
  // 60 rows of 10 words set far apart: 600 lines, more than any table of the classic analysis.
  std::vector<std::string> art(60, std::string());
  for (std::string& row : art) {
    for (int32_t k = 0; k < 10; ++k) row += "xxxx      ";
  }
  const Result r = Analyze(Draw(art));
  EXPECT_EQ(r.lines.size(), 600u);
}

// The working scale's rule is about pixels: text 24 px high is reduced by 2, whatever the page
// says, so this page is drawn at that one size.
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

// A page of one pixel has no text height to draw at.
TEST(StructureRules, EmptyPageHasNoRegion) {
  const uint8_t row[1] = {0};
  const uint8_t* rows[1] = {row};
  InkLayoutStructure* result = nullptr;
  ASSERT_EQ(inklayout_structure_analyze(nullptr, rows, 8, 1, nullptr, &result), INKLAYOUT_OK);
  EXPECT_EQ(inklayout_structure_region_count(result), 0);
  inklayout_structure_free(result);
}

}  // namespace
