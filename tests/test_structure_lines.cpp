// The text-line stage through the structure call: tall columns and strips, whose lines all
// start at one edge, come out one line per row of text, as on a page of ordinary length.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "inklayout/inklayout.h"

namespace {

using inklayout_test::Page;

std::vector<InkLayoutLine> LinesOf(const Page& page) {
  InkLayoutStructure* s = nullptr;
  std::vector<InkLayoutLine> out;
  EXPECT_EQ(inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, nullptr, &s), INKLAYOUT_OK);
  if (s == nullptr) return out;
  const InkLayoutLine* lines = inklayout_structure_lines(s);
  out.assign(lines, lines + inklayout_structure_line_count(s));
  inklayout_structure_free(s);
  std::sort(out.begin(), out.end(),
            [](const InkLayoutLine& a, const InkLayoutLine& b) { return a.box.top < b.box.top; });
  return out;
}

// Letters 8 wide with gaps of 3, words of five letters, every third letter an ascender; rows of
// text `pitch` apart from `left` to `right`.
void DrawLines(Page& page, int32_t rows, int32_t pitch, int32_t left, int32_t right) {
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t top = 14 + r * pitch;
    for (int32_t x = left, n = 0; x + 8 <= right; ++n) {
      page.Fill(x, n % 3 == 0 ? top - 4 : top, x + 8, top + 12);
      x += n % 5 == 4 ? 16 : 11;
    }
  }
}

TEST(StructureLines, TallColumnIsOneLinePerRowOfText) {
  constexpr int32_t kRows = 400, kPitch = 24;
  Page page(300, 20 + kRows * kPitch);
  DrawLines(page, kRows, kPitch, 10, 290);
  const std::vector<InkLayoutLine> lines = LinesOf(page);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRows));
  for (int32_t r = 0; r < kRows; ++r) {
    EXPECT_EQ(lines[r].box.left, 10) << r;
    EXPECT_GE(lines[r].box.right, 280) << r;
    EXPECT_EQ(lines[r].box.top, 10 + r * kPitch) << r;
  }
}

// Two columns whose gutter is wider than a word gap but within a line's reach: the white running
// down between them keeps each row's two halves apart, all down the page.
TEST(StructureLines, TallTwoColumnsKeepTheirHalvesApart) {
  constexpr int32_t kRows = 200, kPitch = 24;
  Page page(420, 20 + kRows * kPitch);
  DrawLines(page, kRows, kPitch, 10, 200);
  DrawLines(page, kRows, kPitch, 230, 410);
  const std::vector<InkLayoutLine> lines = LinesOf(page);
  ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kRows));
  for (const InkLayoutLine& line : lines) EXPECT_TRUE(line.box.right <= 200 || line.box.left >= 230);
}

// Words stacked one to a row in a narrow strip: every one is a line of its own.
TEST(StructureLines, StackedWordsAreALineEach) {
  constexpr int32_t kRows = 2000, kPitch = 24;
  Page page(60, 20 + kRows * kPitch);
  DrawLines(page, kRows, kPitch, 4, 56);
  const std::vector<InkLayoutLine> lines = LinesOf(page);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRows));
  for (size_t r = 1; r < lines.size(); ++r) EXPECT_LE(lines[r - 1].box.bottom, lines[r].box.top);
}

// Every rule of the line stage, alone and all together, at values no tuner means: the call
// still returns lines on the page, with no crash and no endless loop. The page has what every
// step of the stage looks at: two columns, a rule between them, dots, tall marks touching two
// lines, commas and specks.
TEST(StructureLines, EveryLineRuleIsSafeAtAnyValue) {
  Page page(460, 400);
  DrawLines(page, 14, 24, 10, 200);
  DrawLines(page, 14, 24, 240, 450);
  page.Fill(218, 10, 220, 360);  // a vertical rule
  for (int32_t r = 0; r < 14; r += 3) {
    page.Fill(60, 4 + r * 24, 62, 6 + r * 24);      // a dot above a line
    page.Fill(120, 10 + r * 24, 128, 50 + r * 24);  // a tall mark touching the next line
    page.Fill(203, 26 + r * 24, 205, 30 + r * 24);  // a comma after the column
  }
  page.Fill(300, 380, 301, 381);  // a speck
  std::vector<std::string> names;
  for (int32_t i = 0; i < inklayout_rule_count(); ++i) {
    const std::string name = inklayout_rule_name(i);
    if (name.rfind("line_", 0) == 0) names.push_back(name);
  }
  ASSERT_FALSE(names.empty());
  names.push_back("");  // all of them at once
  for (const std::string& name : names) {
    for (double wild : {0.0, -5.0, 1e-9, 0.4, 7.0, 1e12, -1e300}) {
      InkLayoutContext* tuned = inklayout_context_new();
      ASSERT_NE(tuned, nullptr);
      for (int32_t i = 0; i < inklayout_rule_count(); ++i) {
        const std::string rule = inklayout_rule_name(i);
        if (rule.rfind("line_", 0) != 0 || !(name.empty() || rule == name)) continue;
        ASSERT_EQ(inklayout_context_set_rule(tuned, rule.c_str(), wild), INKLAYOUT_OK);
      }
      InkLayoutStructure* s = nullptr;
      ASSERT_EQ(inklayout_structure_analyze(tuned, page.rows.data(), page.width, page.height, nullptr, &s),
                INKLAYOUT_OK)
          << name << " " << wild;
      const InkLayoutLine* lines = inklayout_structure_lines(s);
      for (int32_t k = 0; k < inklayout_structure_line_count(s); ++k) {
        EXPECT_LE(0, lines[k].box.left) << name << " " << wild;
        EXPECT_LT(lines[k].box.left, lines[k].box.right) << name << " " << wild;
        EXPECT_LE(lines[k].box.right, page.width) << name << " " << wild;
        EXPECT_LE(lines[k].box.bottom, page.height) << name << " " << wild;
      }
      inklayout_structure_free(s);
      inklayout_context_free(tuned);
    }
  }
}

}  // namespace
