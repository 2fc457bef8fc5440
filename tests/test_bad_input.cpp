// A table of hostile and degenerate input for the C API: each case says what it must return and
// what it must write, and the sanitizer builds prove that nothing is read or written outside.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>

#include "fixtures.h"

using namespace inklayout;
using namespace inklayout_test;

namespace {

Page Checkerboard(int32_t w, int32_t h) {
  Page page(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = (y & 1); x < w; x += 2) page.Set(x, y);
  return page;
}

Page AllInk(int32_t w, int32_t h) {
  Page page(w, h);
  page.Fill(0, 0, w, h);
  return page;
}

}  // namespace

TEST(BadInput, RegionsAndShapes) {
  struct Case {
    const char* name;
    Page page;
    LayoutRect region;
    int32_t mode;
    int32_t code;   // expected return
    int32_t found;  // expected count, -1: any positive
  };
  const Page glyphs = GlyphPage(100, 60, {Rect{10, 10, 30, 30}, Rect{40, 10, 60, 30}, Rect{70, 10, 90, 30}});
  std::vector<Case> cases = {
      {"inverted region", glyphs, {90, 50, 10, 10}, 0, 29, 0},
      {"empty region", glyphs, {20, 20, 20, 20}, 4, 29, 0},
      {"overhanging left and top", glyphs, {-1000, -1000, 100, 60}, 4, 0, 3},
      {"overhanging right and bottom", glyphs, {0, 0, 5000, 5000}, 4, 0, 3},
      {"wholly outside", glyphs, {200, 200, 300, 300}, 4, 29, 0},
      {"wholly outside, negative", glyphs, {-300, -300, -200, -200}, 0, 29, 0},
      {"extreme coordinates", glyphs, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 4, 0, 3},
      {"1x1 blank", Page(1, 1), {0, 0, 1, 1}, 0, 29, 0},
      {"1x1 ink", AllInk(1, 1), {0, 0, 1, 1}, 0, 29, 0},
      {"1xN column of ink (too tall)", AllInk(1, 300), {0, 0, 1, 300}, 4, 29, 0},
      {"Nx1 row of ink", AllInk(300, 1), {0, 0, 300, 1}, 4, 0, 1},
      {"all ink", AllInk(64, 40), {0, 0, 64, 40}, 4, 0, 1},
      {"checkerboard", Checkerboard(257, 129), {0, 0, 257, 129}, 0, 29, 0},
  };
  for (const Case& c : cases) {
    InkLayoutContext* ctx = inklayout_context_new();
    inklayout_context_set_size_bound(ctx, 100);
    const AutoLayoutResult r = RunAutoLayout(c.page, c.mode, ctx, c.region);
    EXPECT_EQ(r.code, c.code) << c.name;
    if (c.found >= 0) {
      EXPECT_EQ(r.found, c.found) << c.name;
    }
    for (const BlockRect& b : r.blocks) {
      EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= c.page.width && b.bottom <= c.page.height) << c.name;
    }
    inklayout_context_free(ctx);
  }
}

TEST(BadInput, PaddingInkIsIgnoredInEveryMode) {
  for (int32_t width : {1, 7, 9, 63, 65, 129}) {
    Page page(width, 30);
    page.SetPaddingBits();
    for (int32_t mode : {0, 4}) {
      InkLayoutContext* ctx = inklayout_context_new();
      EXPECT_EQ(RunAutoLayout(page, mode, ctx).code, 29) << width;
      inklayout_context_free(ctx);
    }
  }
}

TEST(BadInput, NullOutputsOfRegionAnalysis) {
  const Page page = GlyphPage(100, 60, {Rect{10, 10, 30, 30}, Rect{40, 10, 60, 30}});
  const RegionImage image{page.width, page.height, page.rows.data()};
  // Every output NULL: nothing is written and nothing crashes.
  EXPECT_EQ(AnalysisOneRegion(&image, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
            1);
  std::vector<float> rows(60, -1.0f);
  int32_t count = -1;
  EXPECT_EQ(AnalysisOneRegion(&image, nullptr, nullptr, nullptr, &count, nullptr, nullptr, rows.data(), nullptr,
                              nullptr, nullptr),
            1);
  EXPECT_EQ(count, 0);
  const RegionImage negative{-5, 10, page.rows.data()};
  count = -1;
  EXPECT_EQ(AnalysisOneRegion(&negative, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
            1);
  EXPECT_EQ(count, 0);
}

TEST(BadInput, LargePageFinishes) {
  // 10000 x 10000 pixels (12.5 MB packed) with a band of text-like glyphs and a frame.
  Page page(10000, 10000);
  for (int g = 0; g < 200; ++g) page.Fill(100 + g * 40, 5000, 120 + g * 40, 5020);
  page.Fill(0, 0, 10000, 3);
  InkLayoutContext* ctx = inklayout_context_new();
  const AutoLayoutResult r = RunAutoLayout(page, 0, ctx);
  EXPECT_EQ(r.code, 0);
  EXPECT_GE(r.found, 1);
  inklayout_context_free(ctx);
}

TEST(BadInput, InkInTheLastColumnOfTheWidestPage) {
  // A page INT32_MAX pixels wide whose rows share one zero-filled mapping that is never touched
  // but for its last page: a run that ends at the very last column still stops at the end of
  // the runs above it.
  const size_t rowBytes = (size_t{INT32_MAX} + 7) / 8;
  void* mapping = mmap(nullptr, rowBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) GTEST_SKIP() << "no room for a 256 MiB mapping";
  uint8_t* row = static_cast<uint8_t*>(mapping);
  row[rowBytes - 1] = 0x02;  // the last pixel, INT32_MAX - 1
  const uint8_t* rows[3] = {row, row, row};
  for (int32_t mode : {0, 4}) {
    LayoutRect region{INT32_MAX - 20, 0, INT32_MAX, 3};
    LayoutRequest request{};
    request.width = INT32_MAX;
    request.height = 3;
    request.rows = rows;
    request.region = &region;
    request.mode = mode;
    InkLayoutContext* ctx = inklayout_context_new();
    EXPECT_EQ(inklayout_auto_layout(ctx, &request), INKLAYOUT_NO_BLOCK) << mode;  // a speck
    EXPECT_EQ(request.foundCount, 0);
    inklayout_context_free(ctx);
  }
  munmap(mapping, rowBytes);
}
