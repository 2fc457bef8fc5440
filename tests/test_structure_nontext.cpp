// The classification of marks, non-text, the solid-ink drop and the working scale, each run on
// its own with the rules it reads: a rule's default gives the answer the stage always gave, and
// a rule set otherwise changes it, or at a wild value still gives a well-formed one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "structure/measure.h"
#include "structure/stages.h"

namespace {

using inklayout::structure::Above;
using inklayout::structure::AtLeast;
using inklayout::structure::Box;
using inklayout::structure::Comp;
using inklayout::structure::Ratio;
using inklayout::structure::Region;
using inklayout::structure::Rules;
using inklayout::structure::TextLine;
using inklayout_test::Page;
namespace st = inklayout::structure;

Comp Mark(int32_t left, int32_t top, int32_t width, int32_t height) {
  Comp c;
  c.box = Box{left, top, left + width, top + height};
  c.pixels = width * height;
  return c;
}

int32_t KindOf(Comp c, int32_t h, const Rules& rules = Rules()) {
  std::vector<Comp> comps{c};
  st::ClassifyComponents(comps, h, rules);
  return comps[0].kind;
}

TEST(StructureNonText, RulesInTextHeightsAnswerAsWholeNumbers) {
  // 0.55 * 100 rounds above 55; the quotient and the whole-pixel limits do not.
  for (int32_t h = 1; h <= 2000; ++h) {
    const int32_t atLeast = AtLeast(0.55, h), above = Above(0.55, h);
    for (int32_t a = h / 2 - 2; a <= h * 6 / 10 + 2; ++a) {
      ASSERT_EQ(a * 20 < h * 11, Ratio(a, h) < 0.55) << a << " of " << h;
      ASSERT_EQ(a * 20 < h * 11, a < atLeast) << a << " of " << h;
      ASSERT_EQ(a * 20 <= h * 11, a < above) << a << " of " << h;
    }
  }
  EXPECT_EQ(AtLeast(0.2, 10), 2);
  EXPECT_EQ(Above(0.2, 10), 3);
  EXPECT_EQ(AtLeast(1.0 / 3, 30), 10);
  EXPECT_EQ(Above(1.0 / 3, 30), 11);
  // Far rules stay within Times' clamp and take no time.
  EXPECT_EQ(AtLeast(1e12, 7), 1000000000);
  EXPECT_EQ(Above(-1e300, 7), -1000000000);
  EXPECT_EQ(AtLeast(1e-9, 7), 1);
  EXPECT_EQ(Above(0.0, 7), 1);
}

TEST(StructureNonText, MarksAreSortedBySidesInTextHeights) {
  const int32_t h = 100;
  EXPECT_EQ(KindOf(Mark(0, 0, 19, 19), h), st::kSpeck);
  EXPECT_EQ(KindOf(Mark(0, 0, 20, 20), h), st::kSmall);
  EXPECT_EQ(KindOf(Mark(0, 0, 54, 54), h), st::kSmall);
  EXPECT_EQ(KindOf(Mark(0, 0, 55, 55), h), st::kText);  // 0.55 h exactly is no longer small
  EXPECT_EQ(KindOf(Mark(0, 0, 300, 40), h), st::kDash);
  EXPECT_EQ(KindOf(Mark(0, 0, 301, 40), h), st::kText);
  EXPECT_EQ(KindOf(Mark(0, 0, 500, 40), h), st::kSeparator);
  EXPECT_EQ(KindOf(Mark(0, 0, 500, 41), h), st::kText);
  EXPECT_EQ(KindOf(Mark(0, 0, 820, 41), h), st::kSeparator);  // twenty times as long as thick
  EXPECT_EQ(KindOf(Mark(0, 0, 100, 301), h), st::kLarge);
  EXPECT_EQ(KindOf(Mark(0, 0, 1201, 151), h), st::kLarge);
  EXPECT_EQ(KindOf(Mark(0, 0, 1201, 150), h), st::kText);

  Rules rules;
  rules.classify_small_size = 0.6;
  EXPECT_EQ(KindOf(Mark(0, 0, 55, 55), h, rules), st::kSmall);
  rules.classify_large_height = 2;
  EXPECT_EQ(KindOf(Mark(0, 0, 100, 201), h, rules), st::kLarge);
  rules.classify_rule_length = 4;
  EXPECT_EQ(KindOf(Mark(0, 0, 400, 40), h, rules), st::kSeparator);
}

TEST(StructureNonText, ARulePrintedInPiecesIsOneRule) {
  // Pieces 2 px wide and 25 px high, 5 px apart, at a text height of 10: each alone passes for a
  // letter, together they are 85 px long.
  const int32_t h = 10;
  std::vector<Comp> comps;
  for (int32_t top : {0, 30, 60}) comps.push_back(Mark(100, top, 2, 25));
  comps.push_back(Mark(20, 40, 6, 10));  // a letter beside them
  std::vector<Comp> joined = comps;
  st::ClassifyComponents(joined, h, Rules());
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(joined[k].kind, st::kSeparator) << k;
  EXPECT_EQ(joined[3].kind, st::kText);

  Rules close;
  close.classify_piece_gap = 0.4;  // 4 px: the pieces stand too far apart
  std::vector<Comp> apart = comps;
  st::ClassifyComponents(apart, h, close);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(apart[k].kind, st::kText) << k;

  Rules longer;
  longer.classify_rule_length = 9;  // 90 px: longer than the three together
  std::vector<Comp> shorter = comps;
  st::ClassifyComponents(shorter, h, longer);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(shorter[k].kind, st::kText) << k;
}

// A 600 x 600 page: a frame 300 px square with its edges 2 px thick, and a few letters inside.
Page FramedText() {
  Page page(600, 600);
  page.Fill(150, 150, 450, 152);
  page.Fill(150, 448, 450, 450);
  page.Fill(150, 150, 152, 450);
  page.Fill(448, 150, 450, 450);
  for (int32_t line = 0; line < 5; ++line)
    for (int32_t g = 0; g < 12; ++g) page.Fill(180 + g * 20, 200 + line * 40, 186 + g * 20, 210 + line * 40);
  return page;
}

std::vector<Region> NonText(const Page& page, int32_t h, const Rules& rules, std::vector<Comp>& comps) {
  comps.clear();
  st::FindComponents(page.rows.data(), page.width, page.height, comps);
  st::ClassifyComponents(comps, h, rules);
  std::vector<Region> nonText;
  st::FindNonText(page.rows.data(), page.width, page.height, comps, h, rules, nonText);
  return nonText;
}

TEST(StructureNonText, AFrameAroundTextIsNoiseAndASolidOneAFigure) {
  const Page page = FramedText();
  std::vector<Comp> comps;
  const std::vector<Region> framed = NonText(page, 10, Rules(), comps);
  ASSERT_EQ(framed.size(), 1u);
  EXPECT_EQ(framed[0].kind, INKLAYOUT_REGION_NOISE);
  EXPECT_EQ(framed[0].box.left, 150);
  EXPECT_EQ(framed[0].box.bottom, 450);
  for (const Comp& c : comps) EXPECT_NE(c.kind, st::kInFigure);

  // No frame is hollow when nothing is less than no ink: the frame is a picture, and takes the
  // letters inside it.
  Rules solid;
  solid.nontext_hollow_ink = 0;
  const std::vector<Region> pictured = NonText(page, 10, solid, comps);
  ASSERT_EQ(pictured.size(), 1u);
  EXPECT_EQ(pictured[0].kind, INKLAYOUT_REGION_FIGURE);
  int32_t inFigure = 0;
  for (const Comp& c : comps) inFigure += c.kind == st::kInFigure;
  EXPECT_EQ(inFigure, 60);
}

TEST(StructureNonText, SmallMarksAgainstSolidInkAreNoLine) {
  // Solid ink across the top 60 rows; a line of 6 px marks starting 2 px below it.
  Page page(300, 200);
  page.Fill(0, 0, 300, 60);
  TextLine line;
  line.box = Box{20, 62, 200, 68};
  line.height = 6;
  auto kept = [&](const Rules& rules) {
    std::vector<TextLine> lines{line};
    st::DropLinesOnSolidInk(page.rows.data(), page.width, page.height, 10, rules, lines);
    return lines.size();
  };
  EXPECT_EQ(kept(Rules()), 0u);
  Rules denser;
  denser.nontext_solid_ink_share = 0.95;  // 28 of the 30 rows above are ink
  EXPECT_EQ(kept(denser), 1u);
  Rules lower;
  lower.nontext_solid_ink_line = 0.5;  // only lines under 5 px may lie on solid ink
  EXPECT_EQ(kept(lower), 1u);
  Rules nearer;
  nearer.nontext_solid_ink_reach = 0.1;  // the single pixel row above it is blank
  EXPECT_EQ(kept(nearer), 1u);
}

TEST(StructureNonText, TheScaleReadsItsRules) {
  st::Options forced;
  forced.resolution = 300;
  forced.forceResolution = true;
  EXPECT_EQ(st::ChooseScale(0, forced).levels, 1);  // 150 dpi; 75 is below three quarters of 150
  forced.rules.scale_working_dpi = 100;
  EXPECT_EQ(st::ChooseScale(0, forced).levels, 2);
  forced.rules.scale_forced_share = 1.0;
  EXPECT_EQ(st::ChooseScale(0, forced).levels, 1);

  st::Options tagged;
  tagged.resolution = 96;
  const std::string untrusted = st::ChooseScale(10, tagged).reason;
  EXPECT_NE(untrusted.find("resolution tag 96 dpi ignored"), std::string::npos) << untrusted;
  tagged.rules.scale_lowest_trusted_dpi = 90;
  const std::string agrees = st::ChooseScale(10, tagged).reason;  // 10 px at 96 dpi: 7.5 points
  EXPECT_NE(agrees.find("agrees with the resolution tag of 96 dpi"), std::string::npos) << agrees;
  tagged.rules.scale_highest_mark_points = 7;
  const std::string far = st::ChooseScale(10, tagged).reason;
  EXPECT_NE(far.find("far from the marks"), std::string::npos) << far;
}

TEST(StructureNonText, WildRulesGiveWellFormedNonText) {
  const Page page = FramedText();
  for (double wild : {0.0, -5.0, 1e-9, 1e12, -1e300}) {
    Rules rules;
    for (const st::RuleRow& row : st::kRuleTable) rules.*row.field = wild;
    std::vector<Comp> comps;
    for (int32_t h : {1, 10, 1000}) {
      const std::vector<Region> nonText = NonText(page, h, rules, comps);
      for (const Region& r : nonText) {
        EXPECT_TRUE(st::Inside(r.box, Box{0, 0, page.width, page.height})) << wild;
        EXPECT_GT(st::Area(r.box), 0) << wild;
      }
      std::vector<TextLine> lines(1);
      lines[0].box = Box{180, 200, 420, 210};
      lines[0].height = 10;
      st::DropLinesOnSolidInk(page.rows.data(), page.width, page.height, h, rules, lines);
      EXPECT_LE(lines.size(), 1u);
    }
  }
}

}  // namespace
