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
  std::sort(out.begin(), out.end(), [](const InkLayoutLine& a, const InkLayoutLine& b) { return a.box.top < b.box.top; });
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

}  // namespace
