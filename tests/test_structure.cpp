#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/doc_analysis.h"
#include "fixtures.h"
#include "inklayout/inklayout.h"
#include "pbm.h"
#include "platform/memory.h"
#include "structure/allocator.h"
#include "structure/reduce.h"
#include "structure/stages.h"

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
  // Wide rows too, where whole stretches of 256 pixels are halved at once and the rest alone.
  std::vector<std::pair<int32_t, int32_t>> sizes = kSizes;
  sizes.insert(sizes.end(), {{255, 3}, {256, 2}, {257, 5}, {511, 3}, {513, 4}, {1000, 5}, {2049, 3}});
  for (const auto& size : sizes) {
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
  std::vector<Page> pages;
  for (const auto& size : kSizes) pages.push_back(inklayout_test::RandomPage(rng, size.first, size.second, 0.05));
  // Long white stretches between a few marks.
  Page sparse(1001, 9);
  for (int32_t x : {0, 3, 64, 130, 131, 500, 767, 1000}) sparse.Set(x, x % 9);
  pages.push_back(sparse);
  for (const Page& page : pages) {
    const std::pair<int32_t, int32_t> size{page.width, page.height};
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
bool SameComps(const std::vector<inklayout::structure::Comp>& a, const std::vector<inklayout::structure::Comp>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const inklayout::structure::Box &p = a[i].box, &q = b[i].box;
    if (p.left != q.left || p.top != q.top || p.right != q.right || p.bottom != q.bottom) return false;
    if (a[i].pixels != b[i].pixels || a[i].kind != b[i].kind) return false;
  }
  return true;
}

// A scan paused after any row and resumed finds what one pass finds, and the components it
// reports complete at the pause are those of the whole page that end two rows or more above it
// (every one, at the page's end).
TEST(Components, APausedScanFindsWhatOnePassFinds) {
  using inklayout::structure::Comp;
  std::mt19937 rng(11);
  for (int trial = 0; trial < 6; ++trial) {
    const Page page = inklayout_test::RandomPage(rng, 61 + 7 * trial, 40, 0.08 + 0.05 * trial);
    std::vector<Comp> whole;
    inklayout::structure::FindComponents(page.rows.data(), page.width, page.height, whole);
    for (int32_t pause = 0; pause <= page.height + 1; ++pause) {
      inklayout::structure::ComponentScan scan;
      inklayout::structure::StartComponents(page.rows.data(), page.width, page.height, scan);
      inklayout::structure::ScanComponents(scan, pause);
      std::vector<Comp> completed, expected;
      inklayout::structure::CompletedComponents(scan, completed);
      for (const Comp& c : whole)
        if (c.box.bottom < pause || pause >= page.height) expected.push_back(c);
      for (Comp& c : completed) c.kind = inklayout::structure::kText;
      std::vector<Comp> resumed;
      inklayout::structure::FinishComponents(scan, resumed);
      EXPECT_TRUE(SameComps(completed, expected)) << trial << " paused at " << pause;
      EXPECT_TRUE(SameComps(resumed, whole)) << trial << " paused at " << pause;
    }
  }
}

// A block given back is the next one of its size handed out, in the same call or a later one;
// a size between two of the arena's sizes gets the larger, which holds it.
TEST(ScratchArena, KeepsTheBlocksItIsGivenBack) {
  inklayout::structure::ScratchArena arena;
  void* first = arena.allocate(1000);
  arena.deallocate(first, 1000);
  EXPECT_EQ(arena.allocate(1000), first);
  void* other = arena.allocate(1000);
  EXPECT_NE(other, first);
  arena.deallocate(other, 1000);
  arena.deallocate(first, 1000);
  const int64_t held = arena.HeldBytes();
  EXPECT_GE(held, 2000);
  for (int round = 0; round < 10; ++round) {
    inklayout::structure::Vector<int32_t> v(&arena);
    for (int32_t k = 0; k < 250; ++k) v.push_back(k);
  }
  void* big = arena.allocate(1 << 20);
  arena.deallocate(big, 1 << 20);
  const int64_t afterBig = arena.HeldBytes();
  for (int round = 0; round < 10; ++round) arena.deallocate(arena.allocate(1 << 20), 1 << 20);
  EXPECT_EQ(arena.HeldBytes(), afterBig);
  arena.Release();
  EXPECT_EQ(arena.HeldBytes(), 0);
}

// An arena of one call keeps nothing: what is given back goes back to the heap at once.
TEST(ScratchArena, OneCallsArenaKeepsNothing) {
  inklayout::structure::ScratchArena arena(false);
  {
    inklayout::structure::Vector<int32_t> v(&arena);
    for (int32_t i = 0; i < 100000; ++i) v.push_back(i);
    EXPECT_GE(arena.HeldBytes(), 400000);
    EXPECT_LT(arena.HeldBytes(), 600000) << "the blocks a growing list leaves are not held";
  }
  EXPECT_EQ(arena.HeldBytes(), 0);
}

TEST(ScratchArena, AFailedBlockIsBadAlloc) {
  inklayout::structure::ScratchArena arena;
  inklayout::FailAllocationAfter(0);
  EXPECT_THROW(static_cast<void>(arena.allocate(100)), std::bad_alloc);
  inklayout::FailAllocationAfter(-1);
  EXPECT_EQ(arena.HeldBytes(), 0);
}

// A context's arena keeps its blocks from page to page: the second and later calls on the same
// page take none from the heap for their scratch, and give the same result.
TEST(StructureApi, AContextReusesItsScratch) {
  std::mt19937 rng(5);
  const Page page = inklayout_test::RandomPage(rng, 900, 700, 0.02);
  InkLayoutContext* context = inklayout_context_new();
  ASSERT_NE(context, nullptr);
  int64_t allocations[3] = {0, 0, 0};
  int32_t regions[3] = {0, 0, 0};
  for (int call = 0; call < 3; ++call) {
    InkLayoutStructure* result = nullptr;
    inklayout::ResetAllocationCount();
    ASSERT_EQ(inklayout_structure_analyze(context, page.rows.data(), page.width, page.height, nullptr, &result),
              INKLAYOUT_OK);
    allocations[call] = inklayout::AllocationCount();
    inklayout::StopAllocationTracking();
    regions[call] = inklayout_structure_region_count(result);
    inklayout_structure_free(result);
  }
  EXPECT_LT(allocations[1], allocations[0]);
  EXPECT_EQ(allocations[2], allocations[1]);
  EXPECT_EQ(regions[1], regions[0]);
  EXPECT_EQ(regions[2], regions[0]);
  inklayout_context_free(context);
}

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

namespace {

// A result as plain values, for comparing two runs.
struct Outcome {
  int32_t code = 0;
  float scale = 0.0f;
  std::string reason;
  std::vector<InkLayoutRegion> regions;
  std::vector<InkLayoutLine> lines;
};

// Reads a result into plain values and frees it.
Outcome Collect(int32_t code, InkLayoutStructure* result) {
  Outcome o;
  o.code = code;
  if (o.code != INKLAYOUT_OK) {
    EXPECT_EQ(result, nullptr);
    return o;
  }
  EXPECT_NE(result, nullptr);
  o.scale = inklayout_structure_scale(result);
  o.reason = inklayout_structure_scale_reason(result);
  const InkLayoutRegion* regions = inklayout_structure_regions(result);
  const InkLayoutLine* lines = inklayout_structure_lines(result);
  const int32_t regionCount = inklayout_structure_region_count(result);
  const int32_t lineCount = inklayout_structure_line_count(result);
  EXPECT_EQ(regions == nullptr, regionCount == 0);
  EXPECT_EQ(lines == nullptr, lineCount == 0);
  if (regions != nullptr) o.regions.assign(regions, regions + regionCount);
  if (lines != nullptr) o.lines.assign(lines, lines + lineCount);
  inklayout_structure_free(result);
  return o;
}

Outcome Analyze(const Page& page, InkLayoutContext* context = nullptr,
                const InkLayoutStructureOptions* options = nullptr) {
  InkLayoutStructure* result = nullptr;
  const int32_t code =
      inklayout_structure_analyze(context, page.rows.data(), page.width, page.height, options, &result);
  return Collect(code, result);
}

// Byte for byte; an empty vector's data may be null, which memcmp must not see.
template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool Same(const Outcome& a, const Outcome& b) {
  return a.code == b.code && a.scale == b.scale && a.reason == b.reason && SameBytes(a.regions, b.regions) &&
         SameBytes(a.lines, b.lines);
}

bool Inside(const LayoutRect& r, const Page& page) {
  return 0 <= r.left && r.left < r.right && r.right <= page.width && 0 <= r.top && r.top < r.bottom &&
         r.bottom <= page.height;
}

bool Contains(const LayoutRect& outer, const LayoutRect& inner) {
  return outer.left <= inner.left && inner.right <= outer.right && outer.top <= inner.top &&
         inner.bottom <= outer.bottom;
}

bool HasInk(const Page& page, const LayoutRect& r) {
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      if (page.Get(x, y)) return true;
  return false;
}

// What every result promises: text regions first in reading order, each with its own run of
// lines inside it; non-text after them with no line; every box a non-empty part of the page
// with ink in it.
void ExpectWellFormed(const Outcome& o, const Page& page, const std::string& name) {
  ASSERT_EQ(o.code, INKLAYOUT_OK) << name;
  EXPECT_GT(o.scale, 0.0f) << name;
  EXPECT_LE(o.scale, 1.0f) << name;
  EXPECT_FALSE(o.reason.empty()) << name;
  int32_t nextLine = 0;
  bool nonTextSeen = false;
  for (size_t i = 0; i < o.regions.size(); ++i) {
    const InkLayoutRegion& r = o.regions[i];
    EXPECT_TRUE(Inside(r.box, page)) << name << " region " << i;
    EXPECT_GE(r.kind, INKLAYOUT_REGION_TEXT) << name << " region " << i;
    EXPECT_LE(r.kind, INKLAYOUT_REGION_NOISE) << name << " region " << i;
    if (r.kind == INKLAYOUT_REGION_TEXT) {
      EXPECT_FALSE(nonTextSeen) << name << ": text region " << i << " after non-text";
      EXPECT_EQ(r.order, static_cast<int32_t>(i)) << name;
      EXPECT_EQ(r.firstLine, nextLine) << name << " region " << i;
      EXPECT_GT(r.lineCount, 0) << name << " region " << i;
      for (int32_t k = r.firstLine; k < r.firstLine + r.lineCount && k < static_cast<int32_t>(o.lines.size()); ++k)
        EXPECT_EQ(o.lines[k].region, static_cast<int32_t>(i)) << name << " line " << k;
      nextLine = r.firstLine + r.lineCount;
    } else {
      nonTextSeen = true;
      EXPECT_EQ(r.order, -1) << name << " region " << i;
      EXPECT_EQ(r.lineCount, 0) << name << " region " << i;
    }
  }
  EXPECT_EQ(nextLine, static_cast<int32_t>(o.lines.size())) << name << ": every line in one text region";
  for (size_t k = 0; k < o.lines.size(); ++k) {
    const InkLayoutLine& line = o.lines[k];
    EXPECT_TRUE(Inside(line.box, page)) << name << " line " << k;
    EXPECT_GT(line.height, 0) << name << " line " << k;
    if (line.region >= 0 && line.region < static_cast<int32_t>(o.regions.size())) {
      EXPECT_TRUE(Contains(o.regions[line.region].box, line.box)) << name << " line " << k;
    }
    if (Inside(line.box, page)) {
      EXPECT_TRUE(HasInk(page, line.box)) << name << " line " << k;
    }
  }
  for (size_t i = 0; i < o.regions.size(); ++i) {
    if (Inside(o.regions[i].box, page)) {
      EXPECT_TRUE(HasInk(page, o.regions[i].box)) << name << " region " << i;
    }
  }
}

struct NamedPage {
  std::string name;
  Page page;
};

// The bundled and shared sample pages and the development pages that can be read here.
std::vector<NamedPage> RealPages() {
  std::vector<NamedPage> pages;
  const std::string samples = INKLAYOUT_SAMPLES_DIR;
  for (const std::string& dir : {std::string(INKLAYOUT_BUNDLED_DIR), samples, samples + "/../devset"}) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) continue;
    std::vector<std::string> names;
    for (dirent* e = readdir(d); e != nullptr; e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pbm") == 0) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      inklayout_tool::PackedPage packed;
      std::string error;
      if (!inklayout_tool::ReadPbmFile(dir + "/" + n, packed, error)) continue;
      NamedPage p{n, Page(packed.width, packed.height)};
      p.page.bits = packed.bits;
      p.page.PointRows();
      pages.push_back(std::move(p));
    }
  }
  return pages;
}

InkLayoutStructureOptions ScaleOption(float scale) {
  InkLayoutStructureOptions o{};
  o.scale = scale;
  return o;
}

}  // namespace

TEST(StructureApi, BlankPageGivesAnObjectWithNoRegion) {
  for (const auto& size : kSizes) {
    const Page page(size.first, size.second);
    const Outcome o = Analyze(page);
    EXPECT_EQ(o.code, INKLAYOUT_OK);
    EXPECT_TRUE(o.regions.empty());
    EXPECT_TRUE(o.lines.empty());
  }
}

TEST(StructureApi, BadArgumentsAreRefusedWithNoResult) {
  const Page page = inklayout_test::TextPage();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    const uint8_t* const* rows;
    int32_t width, height;
    InkLayoutStructureOptions options;
  };
  std::vector<Case> cases = {
      {"no rows", nullptr, page.width, page.height, {}},
      {"zero width", page.rows.data(), 0, page.height, {}},
      {"zero height", page.rows.data(), page.width, 0, {}},
      {"negative width", page.rows.data(), -5, page.height, {}},
      {"negative height", page.rows.data(), page.width, INT32_MIN, {}},
  };
  auto option = [&](const char* what, void (*set)(InkLayoutStructureOptions&)) {
    Case c{what, page.rows.data(), page.width, page.height, {}};
    set(c.options);
    cases.push_back(c);
  };
  static float badScale;
  for (float s : {-0.25f, -0.0f * 0.0f - 1e-30f, 1.0001f, 2.0f, nan, inf, -inf}) {
    badScale = s;
    option("scale", [](InkLayoutStructureOptions& o) { o.scale = badScale; });
  }
  option("negative resolution", [](InkLayoutStructureOptions& o) { o.resolution = -300; });
  option("force flag 2", [](InkLayoutStructureOptions& o) { o.forceResolution = 2, o.resolution = 300; });
  option("force flag -1", [](InkLayoutStructureOptions& o) { o.forceResolution = -1, o.resolution = 300; });
  option("forcing no resolution", [](InkLayoutStructureOptions& o) { o.forceResolution = 1; });
  option("reserved 0", [](InkLayoutStructureOptions& o) { o.reserved[0] = 1; });
  option("reserved 1", [](InkLayoutStructureOptions& o) { o.reserved[1] = -1; });
  option("reserved 2", [](InkLayoutStructureOptions& o) { o.reserved[2] = 1; });
  option("reserved 3", [](InkLayoutStructureOptions& o) { o.reserved[3] = INT32_MIN; });
  for (const Case& c : cases) {
    InkLayoutStructure* result = reinterpret_cast<InkLayoutStructure*>(&badScale);  // must be overwritten
    EXPECT_EQ(inklayout_structure_analyze(nullptr, c.rows, c.width, c.height, &c.options, &result),
              INKLAYOUT_BAD_ARGUMENT)
        << c.what << " " << c.options.scale;
    EXPECT_EQ(result, nullptr) << c.what;
  }
  EXPECT_EQ(inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, nullptr, nullptr),
            INKLAYOUT_BAD_ARGUMENT);
}

TEST(StructureApi, EdgeOptionsAreAccepted) {
  const Page page = inklayout_test::TextPage();
  for (float s : {0.0f, 1.0f, 0.5f, 0.3f, 1e-6f, std::numeric_limits<float>::denorm_min()}) {
    InkLayoutStructureOptions o = ScaleOption(s);
    EXPECT_EQ(Analyze(page, nullptr, &o).code, INKLAYOUT_OK) << s;
  }
  for (int32_t dpi : {1, 72, 300, 1200, INT32_MAX}) {
    for (int32_t force : {0, 1}) {
      InkLayoutStructureOptions o{};
      o.resolution = dpi;
      o.forceResolution = force;
      EXPECT_EQ(Analyze(page, nullptr, &o).code, INKLAYOUT_OK) << dpi << " " << force;
    }
  }
}

TEST(StructureApi, NullResultHasNothing) {
  EXPECT_EQ(inklayout_structure_region_count(nullptr), 0);
  EXPECT_EQ(inklayout_structure_line_count(nullptr), 0);
  EXPECT_EQ(inklayout_structure_regions(nullptr), nullptr);
  EXPECT_EQ(inklayout_structure_lines(nullptr), nullptr);
  EXPECT_EQ(inklayout_structure_scale(nullptr), 0.0f);
  EXPECT_STREQ(inklayout_structure_scale_reason(nullptr), "");
  inklayout_structure_free(nullptr);
}

TEST(StructureApi, ForcedScaleIsTheScaleUsed) {
  const Page page = inklayout_test::TextPage();
  for (float s : {1.0f, 0.5f, 0.25f}) {
    InkLayoutStructureOptions o = ScaleOption(s);
    const Outcome out = Analyze(page, nullptr, &o);
    ASSERT_EQ(out.code, INKLAYOUT_OK);
    EXPECT_EQ(out.scale, s);
    ExpectWellFormed(out, page, "text page at " + std::to_string(s));
  }
}

// The tuning calls: every rule is listed with a default, unknown names and values that are no
// numbers are refused, a value set on a context holds there alone and changes what it governs,
// and any finite value, however wild, leaves the result well formed.
TEST(StructureApi, RulesAreSetOnAContextAlone) {
  ASSERT_GT(inklayout_rule_count(), 0);
  EXPECT_EQ(inklayout_rule_name(-1), nullptr);
  EXPECT_EQ(inklayout_rule_name(inklayout_rule_count()), nullptr);
  InkLayoutContext* ctx = inklayout_context_new();
  ASSERT_NE(ctx, nullptr);
  for (int32_t i = 0; i < inklayout_rule_count(); ++i) {
    double onContext = -1.0, byDefault = -2.0;
    ASSERT_EQ(inklayout_context_rule(ctx, inklayout_rule_name(i), &onContext), INKLAYOUT_OK);
    ASSERT_EQ(inklayout_context_rule(nullptr, inklayout_rule_name(i), &byDefault), INKLAYOUT_OK);
    EXPECT_EQ(onContext, byDefault) << inklayout_rule_name(i);
  }
  double value = 0.0;
  EXPECT_EQ(inklayout_context_rule(ctx, "no_such_rule", &value), INKLAYOUT_BAD_ARGUMENT);
  EXPECT_EQ(inklayout_context_rule(ctx, nullptr, &value), INKLAYOUT_BAD_ARGUMENT);
  EXPECT_EQ(inklayout_context_rule(ctx, inklayout_rule_name(0), nullptr), INKLAYOUT_BAD_ARGUMENT);
  EXPECT_EQ(inklayout_context_set_rule(ctx, "no_such_rule", 1.0), INKLAYOUT_BAD_ARGUMENT);
  EXPECT_EQ(inklayout_context_set_rule(nullptr, inklayout_rule_name(0), 1.0), INKLAYOUT_BAD_ARGUMENT);
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL})
    EXPECT_EQ(inklayout_context_set_rule(ctx, inklayout_rule_name(0), bad), INKLAYOUT_BAD_ARGUMENT);

  // A page of 40 px text is reduced by four by default; with no reduction allowed, not at all.
  Page page(1200, 800);
  for (int32_t line = 0; line < 8; ++line)
    for (int32_t g = 0; g < 30; ++g) page.Fill(40 + g * 36, 40 + line * 90, 64 + g * 36, 80 + line * 90);
  EXPECT_EQ(Analyze(page, ctx).scale, 0.25f);
  ASSERT_EQ(inklayout_context_set_rule(ctx, "scale_max_reductions", 0.0), INKLAYOUT_OK);
  ASSERT_EQ(inklayout_context_rule(ctx, "scale_max_reductions", &value), INKLAYOUT_OK);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(Analyze(page, ctx).scale, 1.0f);
  EXPECT_EQ(Analyze(page).scale, 0.25f);

  // Every rule at wild values: the result keeps its promises.
  const Page text = inklayout_test::TextPage();
  for (double wild : {0.0, -5.0, 1e-9, 1e12, -1e300}) {
    InkLayoutContext* tuned = inklayout_context_new();
    ASSERT_NE(tuned, nullptr);
    for (int32_t i = 0; i < inklayout_rule_count(); ++i)
      ASSERT_EQ(inklayout_context_set_rule(tuned, inklayout_rule_name(i), wild), INKLAYOUT_OK);
    const Outcome out = Analyze(text, tuned);
    ASSERT_EQ(out.code, INKLAYOUT_OK) << wild;
    ExpectWellFormed(out, text, "every rule at " + std::to_string(wild));
    inklayout_context_free(tuned);
  }
  inklayout_context_free(ctx);
}

// The stage callback: each stage once, in order, its boxes on the page, and the last stages'
// items the result's own; cleared, it is called no more.
struct StageLog {
  std::vector<std::string> stages;
  std::vector<std::vector<InkLayoutStageItem>> items;
};

void INKLAYOUT_CALL LogStage(void* user, const char* stage, const InkLayoutStageItem* items, int32_t count) {
  StageLog& log = *static_cast<StageLog*>(user);
  log.stages.push_back(stage);
  log.items.emplace_back(items, items + count);
}

TEST(StructureApi, EachStageIsHandedToTheCallback) {
  EXPECT_EQ(inklayout_context_set_stage_callback(nullptr, LogStage, nullptr), INKLAYOUT_BAD_ARGUMENT);
  const std::vector<NamedPage> pages = RealPages();
  ASSERT_FALSE(pages.empty());
  InkLayoutContext* ctx = inklayout_context_new();
  ASSERT_NE(ctx, nullptr);
  for (const NamedPage& p : pages) {
    SCOPED_TRACE(p.name);
    StageLog log;
    ASSERT_EQ(inklayout_context_set_stage_callback(ctx, LogStage, &log), INKLAYOUT_OK);
    const Outcome out = Analyze(p.page, ctx);
    ASSERT_EQ(out.code, INKLAYOUT_OK);
    EXPECT_TRUE(SameBytes(out.regions, Analyze(p.page).regions)) << "a callback changes nothing";
    ASSERT_EQ(log.stages, (std::vector<std::string>{"marks", "nontext", "lines", "lines_kept", "regions"}));
    for (const auto& stage : log.items) {
      for (const InkLayoutStageItem& item : stage) {
        EXPECT_TRUE(item.box.left >= 0 && item.box.left <= item.box.right && item.box.right <= p.page.width);
        EXPECT_TRUE(item.box.top >= 0 && item.box.top <= item.box.bottom && item.box.bottom <= p.page.height);
      }
    }
    for (const InkLayoutStageItem& mark : log.items[0]) EXPECT_TRUE(mark.kind >= 0 && mark.kind <= 6);
    size_t text = 0;
    for (const InkLayoutRegion& r : out.regions) text += r.kind == INKLAYOUT_REGION_TEXT;
    EXPECT_EQ(log.items[1].size(), out.regions.size() - text);
    EXPECT_EQ(log.items[3].size(), out.lines.size());
    ASSERT_EQ(log.items[4].size(), text);
    for (size_t k = 0; k < text; ++k) {
      EXPECT_EQ(log.items[4][k].group, static_cast<int32_t>(k));
      EXPECT_EQ(std::memcmp(&log.items[4][k].box, &out.regions[k].box, sizeof(LayoutRect)), 0);
    }
    ASSERT_EQ(inklayout_context_set_stage_callback(ctx, nullptr, &log), INKLAYOUT_OK);
    Analyze(p.page, ctx);
    EXPECT_EQ(log.stages.size(), 5u);
  }
  inklayout_context_free(ctx);
}

TEST(StructureApi, RealPagesGiveWellFormedResults) {
  const std::vector<NamedPage> pages = RealPages();
  ASSERT_FALSE(pages.empty());
  for (const NamedPage& p : pages) ExpectWellFormed(Analyze(p.page), p.page, p.name);
}

// The working scale asked for alone is the one the analysis uses, with the same reason, on real
// pages and on small random ones, with and without options; a short buffer gets the reason cut.
TEST(StructureApi, TheWorkingScaleAloneIsTheAnalysisScale) {
  std::vector<NamedPage> pages = RealPages();
  ASSERT_FALSE(pages.empty());
  std::mt19937 rng(41);
  for (int k = 0; k < 20; ++k)
    pages.push_back(NamedPage{"random", inklayout_test::RandomPage(rng, 1 + rng() % 300, 1 + rng() % 300, 0.05)});
  InkLayoutStructureOptions requested{};
  requested.scale = 0.3f;
  InkLayoutStructureOptions tagged{};
  tagged.resolution = 300;
  for (const NamedPage& p : pages) {
    for (const InkLayoutStructureOptions* options : {static_cast<const InkLayoutStructureOptions*>(nullptr),
                                                     static_cast<const InkLayoutStructureOptions*>(&requested),
                                                     static_cast<const InkLayoutStructureOptions*>(&tagged)}) {
      InkLayoutStructure* result = nullptr;
      ASSERT_EQ(inklayout_structure_analyze(nullptr, p.page.rows.data(), p.page.width, p.page.height, options, &result),
                INKLAYOUT_OK);
      float scale = -1.0f;
      char reason[200];
      ASSERT_EQ(inklayout_structure_working_scale(nullptr, p.page.rows.data(), p.page.width, p.page.height, options,
                                                  &scale, reason, sizeof reason),
                INKLAYOUT_OK);
      EXPECT_EQ(scale, inklayout_structure_scale(result)) << p.name;
      EXPECT_STREQ(reason, inklayout_structure_scale_reason(result)) << p.name;
      char cut[5];
      ASSERT_EQ(inklayout_structure_working_scale(nullptr, p.page.rows.data(), p.page.width, p.page.height, options,
                                                  &scale, cut, sizeof cut),
                INKLAYOUT_OK);
      EXPECT_EQ(std::string(cut), std::string(reason).substr(0, 4)) << p.name;
      inklayout_structure_free(result);
    }
  }
  const Page page = inklayout_test::RandomPage(rng, 50, 50, 0.1);
  float scale = 0.0f;
  EXPECT_EQ(inklayout_structure_working_scale(nullptr, page.rows.data(), page.width, page.height, nullptr, nullptr,
                                              nullptr, 0),
            INKLAYOUT_BAD_ARGUMENT);
  EXPECT_EQ(inklayout_structure_working_scale(nullptr, page.rows.data(), page.width, page.height, nullptr, &scale,
                                              nullptr, 3),
            INKLAYOUT_BAD_ARGUMENT);
  EXPECT_EQ(inklayout_structure_working_scale(nullptr, page.rows.data(), page.width, page.height, nullptr, &scale,
                                              nullptr, 0),
            INKLAYOUT_OK);
  EXPECT_EQ(inklayout_structure_working_scale(nullptr, nullptr, page.width, page.height, nullptr, &scale, nullptr, 0),
            INKLAYOUT_BAD_ARGUMENT);
}

// The exported reduction is the analysis's own, level by level, and tells its size first.
TEST(StructureApi, TheExportedReductionIsTheAnalysisReduction) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 60; ++trial) {
    Page page = inklayout_test::RandomPage(rng, 1 + rng() % 150, 1 + rng() % 90, 0.1);
    page.SetPaddingBits();
    const int32_t levels = static_cast<int32_t>(rng() % 5);
    Bitmap expected;
    if (levels > 0) {
      ASSERT_TRUE(ReduceByFactor(page.rows.data(), page.width, page.height, 1.0 / (1 << levels), expected));
    }
    int32_t w = 0, h = 0;
    ASSERT_EQ(inklayout_structure_reduce(page.rows.data(), page.width, page.height, levels, nullptr, 0, &w, &h),
              INKLAYOUT_OK);
    EXPECT_EQ(w, levels > 0 ? expected.width : page.width);
    EXPECT_EQ(h, levels > 0 ? expected.height : page.height);
    const int32_t stride = (w + 7) / 8 + 3;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * h, 0xAA);
    ASSERT_EQ(inklayout_structure_reduce(page.rows.data(), page.width, page.height, levels, out.data(), stride, &w, &h),
              INKLAYOUT_OK);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < (w + 7) / 8 * 8; ++x) {
        const bool got = (out[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
        const bool want = x < w && (levels > 0 ? Ink(expected, x, y) : page.Get(x, y));
        ASSERT_EQ(got, want) << trial << " at " << x << "," << y;
      }
    }
  }
  const Page page = inklayout_test::RandomPage(rng, 20, 20, 0.1);
  int32_t w = 0, h = 0;
  uint8_t small[4];
  EXPECT_EQ(inklayout_structure_reduce(page.rows.data(), page.width, page.height, 17, nullptr, 0, &w, &h),
            INKLAYOUT_BAD_ARGUMENT);
  EXPECT_EQ(inklayout_structure_reduce(page.rows.data(), page.width, page.height, 1, small, 1, &w, &h),
            INKLAYOUT_BAD_ARGUMENT);
  EXPECT_EQ(inklayout_structure_reduce(page.rows.data(), page.width, page.height, 1, nullptr, 0, nullptr, &h),
            INKLAYOUT_BAD_ARGUMENT);
}

// Small random pages of every kind of mark, at every kind of scale: the result always keeps
// its promises, whatever the page.
TEST(StructureApi, RandomPagesGiveWellFormedResults) {
  std::mt19937 rng(2027);
  std::uniform_int_distribution<int32_t> size(1, 400);
  const float scales[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.7f, 0.1f};
  for (int round = 0; round < 150; ++round) {
    const int32_t w = size(rng), h = size(rng);
    Page page(w, h);
    std::uniform_int_distribution<int32_t> x(0, w - 1), y(0, h - 1), len(1, 60), kind(0, 5);
    const int marks = std::uniform_int_distribution<int>(0, 80)(rng);
    for (int m = 0; m < marks; ++m) {
      const int32_t left = x(rng), top = y(rng);
      switch (kind(rng)) {
        case 0:  // a letter-sized block
          page.Fill(left, top, std::min(w, left + 6), std::min(h, top + 10));
          break;
        case 1:  // a rule across
          page.Fill(left, top, std::min(w, left + len(rng) * 4), std::min(h, top + 1));
          break;
        case 2:  // a rule down
          page.Fill(left, top, std::min(w, left + 1), std::min(h, top + len(rng) * 4));
          break;
        case 3:  // a large solid mark
          page.Fill(left, top, std::min(w, left + len(rng)), std::min(h, top + len(rng)));
          break;
        case 4:  // a speck
          page.Set(left, top);
          break;
        default:  // a row of letters
          for (int32_t g = 0; g < len(rng) && left + g * 9 + 7 <= w; ++g)
            page.Fill(left + g * 9, top, left + g * 9 + 7, std::min(h, top + 12));
      }
    }
    if (round % 3 == 0) page.SetPaddingBits();
    const float s = scales[round % 6];
    const InkLayoutStructureOptions options = ScaleOption(s);
    ExpectWellFormed(Analyze(page, nullptr, &options), page,
                     "page " + std::to_string(round) + " (" + std::to_string(w) + " x " + std::to_string(h) + ") at " +
                         std::to_string(s));
    if (HasFailure()) break;
  }
}

// The analysis runs on a bound of its own: neither a context's bound nor the process-wide one
// changes, and neither changes the result.
TEST(StructureApi, SizeBoundsAreLeftAsTheyWere) {
  const std::vector<NamedPage> pages = RealPages();
  ASSERT_FALSE(pages.empty());
  const Page& page = pages.front().page;
  const Outcome alone = Analyze(page);
  ASSERT_EQ(alone.code, INKLAYOUT_OK);
  const int32_t processBefore = inklayout::ProcessSizeBound().load();
  for (int32_t bound : {0, 1, 37, 5000, INT32_MAX, INT32_MIN}) {
    InkLayoutContext* context = inklayout_context_new();
    ASSERT_NE(context, nullptr);
    inklayout_context_set_size_bound(context, bound);
    EXPECT_TRUE(Same(Analyze(page, context), alone)) << bound;
    EXPECT_EQ(inklayout_context_size_bound(context), bound);
    inklayout_context_free(context);
  }
  for (int32_t bound : {1, INT32_MAX}) {
    inklayout::ProcessSizeBound().store(bound);
    EXPECT_TRUE(Same(Analyze(page), alone)) << bound;
    EXPECT_EQ(inklayout::ProcessSizeBound().load(), bound);
  }
  inklayout::ProcessSizeBound().store(processBefore);
}

// The result depends on the page alone, so calls may run on several threads at once.
TEST(StructureApi, ConcurrentCallsGiveTheSameResults) {
  std::vector<NamedPage> pages = RealPages();
  ASSERT_FALSE(pages.empty());
  if (pages.size() > 6) pages.resize(6);
  std::vector<Outcome> expected;
  for (const NamedPage& p : pages) expected.push_back(Analyze(p.page));
  constexpr int kThreads = 4;
  std::vector<std::vector<Outcome>> got(kThreads, std::vector<Outcome>(pages.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread takes the pages in another order, so different pages meet.
      for (size_t k = 0; k < pages.size(); ++k) {
        const size_t i = (k + static_cast<size_t>(t)) % pages.size();
        InkLayoutStructure* result = nullptr;
        const Page& page = pages[i].page;
        const int32_t code =
            inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, nullptr, &result);
        Outcome& o = got[t][i];
        o.code = code;
        if (result == nullptr) continue;
        o.scale = inklayout_structure_scale(result);
        o.reason = inklayout_structure_scale_reason(result);
        const int32_t regions = inklayout_structure_region_count(result),
                      lines = inklayout_structure_line_count(result);
        if (regions > 0)
          o.regions.assign(inklayout_structure_regions(result), inklayout_structure_regions(result) + regions);
        if (lines > 0) o.lines.assign(inklayout_structure_lines(result), inklayout_structure_lines(result) + lines);
        inklayout_structure_free(result);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < pages.size(); ++i)
      EXPECT_TRUE(Same(got[t][i], expected[i])) << pages[i].name << " thread " << t;
}

namespace {

// The heap functions see every allocation of the call while one of these lives: the library's
// own and, through operator new below, those of the structure layer's std containers.
thread_local bool routeNew = false;
thread_local int64_t newCalls = 0;
struct RouteNew {
  RouteNew() { routeNew = true; }
  ~RouteNew() { routeNew = false; }
};

int64_t CountAllocations(const Page& page, const InkLayoutStructureOptions& options, bool route = true) {
  InkLayoutStructure* result = nullptr;
  int64_t count = 0;
  {
    routeNew = route;
    inklayout::ResetAllocationCount();
    inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, &options, &result);
    count = inklayout::AllocationCount();
    inklayout::StopAllocationTracking();
    routeNew = false;
  }
  inklayout_structure_free(result);
  return count;
}

// The call with allocation `n` on failing (`once`: only that one), every allocation routed.
Outcome AnalyzeFailing(const Page& page, const InkLayoutStructureOptions& options, int64_t n, bool once) {
  InkLayoutStructure* result = nullptr;
  int32_t code = 0;
  {
    RouteNew routed;
    if (once) {
      inklayout::FailOneAllocationAfter(n);
    } else {
      inklayout::FailAllocationAfter(n);
    }
    code = inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, &options, &result);
    inklayout::FailAllocationAfter(-1);
  }
  return Collect(code, result);
}

// Whether the operator new below is the one in use: a memory checker (valgrind) puts its own in
// its place, and the containers' allocations then cannot be counted or failed.
bool OurOperatorNew() {
  const int64_t before = newCalls;
  void* volatile block = ::operator new(sizeof(int));  // a call, not an expression: never elided
  ::operator delete(block);
  return newCalls != before;
}

// A blank margin, a rule and a block of text lines: every stage has work.
Page SmallMixedPage() {
  Page page = inklayout_test::TextPage();
  Page mixed(page.width + 40, page.height + 60);
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x)
      if (page.Get(x, y)) mixed.Set(x + 20, y + 50);
  mixed.Fill(20, 30, 260, 32);
  return mixed;
}

}  // namespace

// Allocations can fail: from the nth on, the call says so with no result.
TEST(StructureApi, AllocationFailureAnywhereIsNoMemory) {
  const Page page = SmallMixedPage();
  for (float s : {0.0f, 1.0f, 0.5f}) {
    const InkLayoutStructureOptions options = ScaleOption(s);
    const Outcome whole = Analyze(page, nullptr, &options);
    ASSERT_EQ(whole.code, INKLAYOUT_OK);
    ASSERT_FALSE(whole.lines.empty());
    const int64_t allocations = CountAllocations(page, options);
    // The containers' allocations are among them, not only the library's own.
    if (OurOperatorNew()) {
      ASSERT_GT(allocations, CountAllocations(page, options, false));
    }
    for (int64_t n = 0; n < allocations; ++n)
      EXPECT_EQ(AnalyzeFailing(page, options, n, false).code, INKLAYOUT_NO_MEMORY)
          << "from allocation " << n << " at " << s;
    EXPECT_TRUE(Same(AnalyzeFailing(page, options, allocations, false), whole)) << s;
  }
}

// Only the nth allocation failing (later ones succeed, as when memory comes back): the call says
// so, or gives exactly the result it gives unhindered; never a different page (a reduction that
// cannot be made must not send the page on at another scale).
TEST(StructureApi, OneAllocationFailureIsNoMemoryOrHarmless) {
  const Page page = SmallMixedPage();
  for (float s : {0.0f, 1.0f, 0.5f}) {
    const InkLayoutStructureOptions options = ScaleOption(s);
    const Outcome whole = Analyze(page, nullptr, &options);
    ASSERT_EQ(whole.code, INKLAYOUT_OK);
    const int64_t allocations = CountAllocations(page, options);
    for (int64_t n = 0; n < allocations; ++n) {
      const Outcome one = AnalyzeFailing(page, options, n, true);
      EXPECT_TRUE(one.code == INKLAYOUT_NO_MEMORY || Same(one, whole)) << "allocation " << n << " at " << s;
    }
  }
}

// Each replacement stays one function that every use calls (not inlined, not cloned), so that
// a memory checker that puts its own in their place replaces every use.
#if defined(__GNUC__) && !defined(__clang__)
#define KEPT_WHOLE __attribute__((noipa))
#elif defined(__GNUC__)
#define KEPT_WHOLE __attribute__((noinline))
#else
#define KEPT_WHOLE
#endif
// Replaced for the whole test program, but plain malloc except while a RouteNew lives on the
// calling thread. Every block is freed through the library (which ends in free either way).
KEPT_WHOLE void* operator new(std::size_t bytes) {
  ++newCalls;
  void* block = routeNew ? inklayout::AllocateBytes(bytes) : std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
KEPT_WHOLE void* operator new[](std::size_t bytes) { return operator new(bytes); }
KEPT_WHOLE void operator delete(void* block) noexcept { inklayout::FreeBytes(block); }
KEPT_WHOLE void operator delete[](void* block) noexcept { operator delete(block); }
KEPT_WHOLE void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
KEPT_WHOLE void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }
// The nothrow forms too (temporary buffers of std::stable_sort use them), so that no block
// comes from another allocator than the one that frees it.
KEPT_WHOLE void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return operator new(bytes);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
KEPT_WHOLE void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept {
  return operator new(bytes, tag);
}
KEPT_WHOLE void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
KEPT_WHOLE void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }
