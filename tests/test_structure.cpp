#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "inklayout/inklayout.h"
#include "platform/memory.h"
#include "structure/reduce.h"

namespace {

using inklayout::structure::Bitmap;
using inklayout::structure::ReduceByFactor;
using inklayout::structure::ReduceByTwo;
using inklayout_test::FromArt;
using inklayout_test::Page;

bool Ink(const Bitmap& b, int32_t x, int32_t y) { return (b.rows[y][x / 8] >> (7 - x % 8)) & 1; }

std::vector<std::string> ArtOf(const Bitmap& b) {
  std::vector<std::string> art;
  for (int32_t y = 0; y < b.height; ++y) {
    std::string row;
    for (int32_t x = 0; x < b.width; ++x) row += Ink(b, x, y) ? '#' : '.';
    art.push_back(row);
  }
  return art;
}

// Every bit of the bitmap, padding included, so that stray padding ink shows.
std::vector<uint8_t> BytesOf(const Bitmap& b) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < b.height; ++y) bytes.insert(bytes.end(), b.rows[y], b.rows[y] + b.stride);
  return bytes;
}

bool WellFormed(const Bitmap& b) {
  if (b.stride != (b.width + 7) / 8 || static_cast<int32_t>(b.rows.size()) != b.height) return false;
  for (int32_t y = 0; y < b.height; ++y) {
    if (b.width % 8 != 0 && (b.rows[y][b.stride - 1] & (0xFFu >> (b.width % 8))) != 0) return false;
  }
  return true;
}

// The plain 2 x 2 OR, pixel by pixel, that the byte-at-a-time reduction must equal.
std::vector<std::string> HalvedArt(const Page& page) {
  std::vector<std::string> art;
  for (int32_t y = 0; y < (page.height + 1) / 2; ++y) {
    std::string row;
    for (int32_t x = 0; x < (page.width + 1) / 2; ++x) {
      bool ink = false;
      for (int32_t dy = 0; dy < 2; ++dy)
        for (int32_t dx = 0; dx < 2; ++dx)
          if (2 * x + dx < page.width && 2 * y + dy < page.height) ink = ink || page.Get(2 * x + dx, 2 * y + dy);
      row += ink ? '#' : '.';
    }
    art.push_back(row);
  }
  return art;
}

// The area rule for factor p / q with p odd, in exact integers: input centre i + 1/2 lies in
// output cell x when x <= (i + 1/2) p / q < x + 1. With p odd the centre never falls on a cell
// edge, so no rounding question arises.
std::vector<std::string> AreaArt(const Page& page, int64_t p, int64_t q) {
  auto place = [&](int64_t i) { return static_cast<int32_t>(((2 * i + 1) * p) / (2 * q)); };
  const int32_t w = place(page.width - 1) + 1;
  const int32_t h = place(page.height - 1) + 1;
  std::vector<std::string> art(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.'));
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x)
      if (page.Get(x, y)) art[place(y)][place(x)] = '#';
  return art;
}

TEST(Reduce, ByTwoOfAnOddPage) {
  const Page page = FromArt({
      "#.....#",
      ".......",
      "..##...",
      "...#..#",
      "......#",
  });
  Bitmap out;
  ASSERT_TRUE(ReduceByTwo(page.rows.data(), page.width, page.height, out));
  EXPECT_EQ(ArtOf(out), (std::vector<std::string>{
                            "#..#",
                            ".#.#",
                            "...#",
                        }));
  EXPECT_TRUE(WellFormed(out));
}

// Sizes around the byte and word edges, single rows and columns, with padding ink in every row.
const std::vector<std::pair<int32_t, int32_t>> kSizes = {{1, 1},  {1, 9},  {9, 1},   {7, 3},   {8, 8},
                                                         {9, 2},  {15, 5}, {16, 16}, {17, 4},  {63, 3},
                                                         {64, 7}, {65, 9}, {127, 2}, {129, 5}, {200, 11}};

TEST(Reduce, ByTwoEqualsThePlainOrOfEachSquare) {
  std::mt19937 rng(7);
  for (const auto& size : kSizes) {
    for (double density : {0.05, 0.5}) {
      Page page = inklayout_test::RandomPage(rng, size.first, size.second, density);
      const std::vector<std::string> expected = HalvedArt(page);
      page.SetPaddingBits();
      Bitmap out;
      ASSERT_TRUE(ReduceByTwo(page.rows.data(), page.width, page.height, out));
      EXPECT_EQ(ArtOf(out), expected) << size.first << " x " << size.second;
      EXPECT_TRUE(WellFormed(out)) << size.first << " x " << size.second;
    }
  }
}

TEST(Reduce, PaddingInkIsNoInk) {
  for (int32_t width : {1, 3, 7, 9, 63, 65}) {
    Page page(width, 3);
    page.SetPaddingBits();
    for (double factor : {0.5, 1.0, 0.75, 0.3}) {
      Bitmap out;
      ASSERT_TRUE(ReduceByFactor(page.rows.data(), page.width, page.height, factor, out));
      for (uint8_t byte : BytesOf(out)) EXPECT_EQ(byte, 0) << width << " at " << factor;
    }
  }
}

TEST(Reduce, PowersOfTwoEqualRepeatedHalving) {
  std::mt19937 rng(11);
  for (const auto& size : kSizes) {
    Page page = inklayout_test::RandomPage(rng, size.first, size.second, 0.08);
    page.SetPaddingBits();
    Bitmap halved;
    halved.width = page.width;
    halved.height = page.height;
    halved.stride = page.bytesPerRow;
    halved.rows.assign(page.rows.begin(), page.rows.end());
    for (int k = 1; k <= 9; ++k) {
      Bitmap next;
      ASSERT_TRUE(ReduceByTwo(halved.rows.data(), halved.width, halved.height, next));
      halved = std::move(next);
      Bitmap direct;
      ASSERT_TRUE(ReduceByFactor(page.rows.data(), page.width, page.height, std::ldexp(1.0, -k), direct));
      EXPECT_EQ(direct.width, halved.width);
      EXPECT_EQ(direct.height, halved.height);
      EXPECT_EQ(BytesOf(direct), BytesOf(halved)) << size.first << " x " << size.second << " by 2^-" << k;
    }
  }
}

TEST(Reduce, OtherFactorsFollowTheAreaRule) {
  const std::vector<std::pair<int64_t, int64_t>> factors = {{1, 1}, {3, 4}, {1, 3},  {5, 8}, {3, 7},
                                                            {1, 5}, {7, 9}, {9, 10}, {1, 6}, {3, 100}};
  std::mt19937 rng(5);
  for (const auto& size : kSizes) {
    Page page = inklayout_test::RandomPage(rng, size.first, size.second, 0.05);
    for (const auto& f : factors) {
      const std::vector<std::string> expected = AreaArt(page, f.first, f.second);
      Page padded = page;
      padded.SetPaddingBits();
      Bitmap out;
      ASSERT_TRUE(ReduceByFactor(padded.rows.data(), padded.width, padded.height,
                                 static_cast<double>(f.first) / static_cast<double>(f.second), out));
      EXPECT_EQ(ArtOf(out), expected) << size.first << " x " << size.second << " by " << f.first << "/" << f.second;
      EXPECT_TRUE(WellFormed(out));
    }
  }
}

TEST(Reduce, HairlinesSurviveEveryFactor) {
  Page page(301, 157);
  page.Fill(0, 100, 301, 101);  // a one-pixel rule
  page.Fill(200, 0, 201, 157);  // a one-pixel column
  for (double factor : {1.0, 0.9, 0.5, 0.37, 0.25, 0.1, 0.01, 1e-9}) {
    Bitmap out;
    ASSERT_TRUE(ReduceByFactor(page.rows.data(), page.width, page.height, factor, out));
    const int32_t row = static_cast<int32_t>(std::floor(100.5 * factor));
    const int32_t column = static_cast<int32_t>(std::floor(200.5 * factor));
    for (int32_t x = 0; x < out.width; ++x) EXPECT_TRUE(Ink(out, x, row)) << factor;
    for (int32_t y = 0; y < out.height; ++y) EXPECT_TRUE(Ink(out, column, y)) << factor;
  }
}

TEST(Reduce, TinyFactorsGiveOnePixel) {
  const Page page = FromArt({"...", "..#"});
  for (double factor : {0.1, 1e-300, std::ldexp(1.0, -40), std::numeric_limits<double>::denorm_min()}) {
    Bitmap out;
    ASSERT_TRUE(ReduceByFactor(page.rows.data(), page.width, page.height, factor, out)) << factor;
    EXPECT_EQ(ArtOf(out), std::vector<std::string>{"#"}) << factor;
  }
}

TEST(Reduce, BadArgumentsLeaveTheOutputAlone) {
  const Page page = FromArt({"#.", ".#"});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const uint8_t* const* rows;
    int32_t width, height;
    double factor;
  };
  const Case cases[] = {{nullptr, 2, 2, 0.5},           {page.rows.data(), 0, 2, 0.5},  {page.rows.data(), 2, 0, 0.5},
                        {page.rows.data(), -2, 2, 0.5}, {page.rows.data(), 2, -1, 0.5}, {page.rows.data(), 2, 2, 0.0},
                        {page.rows.data(), 2, 2, -0.5}, {page.rows.data(), 2, 2, 1.5},  {page.rows.data(), 2, 2, nan},
                        {page.rows.data(), 2, 2, inf},  {page.rows.data(), 2, 2, -0.0}};
  for (const Case& c : cases) {
    Bitmap out;
    out.width = 77;
    EXPECT_FALSE(ReduceByFactor(c.rows, c.width, c.height, c.factor, out)) << c.width << " " << c.factor;
    EXPECT_EQ(out.width, 77);
    if (c.factor == 0.5) {
      EXPECT_FALSE(ReduceByTwo(c.rows, c.width, c.height, out));
      EXPECT_EQ(out.width, 77);
    }
  }
}

// Every allocation of a reduction can fail: the call then says so and leaves nothing behind.
TEST(Reduce, AllocationFailureAnywhereIsReported) {
  std::mt19937 rng(3);
  const Page page = inklayout_test::RandomPage(rng, 70, 33, 0.2);
  for (double factor : {0.5, 0.25, 0.3, 1.0}) {
    Bitmap expected;
    ASSERT_TRUE(ReduceByFactor(page.rows.data(), page.width, page.height, factor, expected));
    bool succeeded = false;
    for (int64_t n = 0; n < 100 && !succeeded; ++n) {
      Bitmap out;
      out.width = 77;
      inklayout::FailAllocationAfter(n);
      succeeded = ReduceByFactor(page.rows.data(), page.width, page.height, factor, out);
      inklayout::FailAllocationAfter(-1);
      if (succeeded) {
        EXPECT_GT(n, 0);
        EXPECT_EQ(BytesOf(out), BytesOf(expected)) << factor;
      } else {
        EXPECT_EQ(out.width, 77) << factor << " failing after " << n;
      }
    }
    EXPECT_TRUE(succeeded) << factor;
  }
}

}  // namespace

TEST(StructureApi, EmptyPageHasNoRegion) {
  const uint8_t row[1] = {0};
  const uint8_t* rows[1] = {row};
  InkLayoutStructure* result = nullptr;
  ASSERT_EQ(inklayout_structure_analyze(nullptr, rows, 8, 1, nullptr, &result), INKLAYOUT_OK);
  EXPECT_EQ(inklayout_structure_region_count(result), 0);
  inklayout_structure_free(result);
}
