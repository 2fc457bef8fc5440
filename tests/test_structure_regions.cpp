// The region stage: the reading order of blocks (against a plain recursive XY-cut on small sets,
// and on sets far too deep for one), and the stack the whole structure call needs, on a thread
// of the smallest stack the public header promises is enough.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "inklayout/inklayout.h"
#include "structure/regions.h"

namespace {

using inklayout::structure::Box;
using inklayout::structure::OrderForReading;
using inklayout_test::Page;

// The XY-cut as a plain recursion: cut across at the first gap from the top no block spans,
// else down at the first from the left, else down the gap the fewest (at most two) blocks
// straddle, those read after the columns; else top to bottom. Each sort is std::sort on one
// edge of the set in the order it was cut off in.
void ReferenceCut(std::vector<int32_t>& items, const std::vector<Box>& boxes, std::vector<int32_t>& out) {
  if (items.size() <= 1) {
    out.insert(out.end(), items.begin(), items.end());
    return;
  }
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<int32_t> sorted = items;
    auto lo = [&](int32_t i) { return pass == 0 ? boxes[i].top : boxes[i].left; };
    auto hi = [&](int32_t i) { return pass == 0 ? boxes[i].bottom : boxes[i].right; };
    std::sort(sorted.begin(), sorted.end(), [&](int32_t a, int32_t b) { return lo(a) < lo(b); });
    int32_t reach = hi(sorted[0]);
    for (size_t k = 1; k < sorted.size(); ++k) {
      if (lo(sorted[k]) >= reach) {
        std::vector<int32_t> first(sorted.begin(), sorted.begin() + k), rest(sorted.begin() + k, sorted.end());
        ReferenceCut(first, boxes, out);
        ReferenceCut(rest, boxes, out);
        return;
      }
      reach = std::max(reach, hi(sorted[k]));
    }
  }
  int32_t cutAt = -1;
  int32_t fewest = 3;
  for (int32_t i : items) {
    int32_t before = 0, straddling = 0;
    for (int32_t o : items) {
      before += boxes[o].right <= boxes[i].left;
      straddling += boxes[o].left < boxes[i].left && boxes[o].right > boxes[i].left;
    }
    const bool better = straddling < fewest || (straddling == fewest && boxes[i].left < cutAt);
    if (before > 0 && better) {
      fewest = straddling;
      cutAt = boxes[i].left;
    }
  }
  if (cutAt != -1) {
    std::vector<int32_t> first, rest, across;
    for (int32_t i : items) (boxes[i].right <= cutAt ? first : boxes[i].left >= cutAt ? rest : across).push_back(i);
    ReferenceCut(first, boxes, out);
    ReferenceCut(rest, boxes, out);
    ReferenceCut(across, boxes, out);
    return;
  }
  std::sort(items.begin(), items.end(), [&](int32_t a, int32_t b) { return boxes[a].top < boxes[b].top; });
  out.insert(out.end(), items.begin(), items.end());
}

std::vector<int32_t> Ordered(const std::vector<Box>& boxes) {
  std::vector<int32_t> blocks(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) blocks[i] = static_cast<int32_t>(i);
  OrderForReading(boxes, blocks);
  return blocks;
}

}  // namespace

TEST(ReadingOrder, HeadingThenColumnsThenWhatStraddlesThem) {
  // A heading over two columns; a caption across the gap between the second pair of columns.
  const std::vector<Box> boxes = {
      {300, 200, 500, 400},  // 0: right column, below
      {0, 0, 500, 50},       // 1: heading
      {0, 100, 200, 400},    // 2: left column
      {300, 100, 500, 180},  // 3: right column, above
      {150, 250, 350, 270},  // 4: across the gap, at the second pair's height
  };
  // The caption keeps the columns from being cut apart across, and is read after them.
  EXPECT_EQ(Ordered(boxes), (std::vector<int32_t>{1, 2, 3, 0, 4}));
}

TEST(ReadingOrder, SameOrderAsARecursiveCutOnRandomSets) {
  std::mt19937 rng(2027);
  for (int trial = 0; trial < 20000; ++trial) {
    const int32_t count = std::uniform_int_distribution<int32_t>(0, trial % 10 == 0 ? 200 : 30)(rng);
    const int32_t span = std::uniform_int_distribution<int32_t>(5, 2000)(rng);
    const int32_t size = std::uniform_int_distribution<int32_t>(1, 400)(rng);
    const int32_t step = std::uniform_int_distribution<int32_t>(1, 20)(rng);  // coarse edges share values
    std::vector<Box> boxes(static_cast<size_t>(count) + 2);
    auto coarse = [&](int32_t most) { return std::uniform_int_distribution<int32_t>(0, most)(rng) / step * step; };
    for (Box& b : boxes) {
      b.left = coarse(span);
      b.top = coarse(span);
      b.right = b.left + 1 + coarse(size);
      b.bottom = b.top + 1 + coarse(size);
    }
    std::vector<int32_t> blocks;
    for (int32_t i = 0; i < count + 2; ++i)
      if (rng() % 8 != 0) blocks.push_back(i);
    if (rng() % 2 != 0) std::shuffle(blocks.begin(), blocks.end(), rng);
    std::vector<int32_t> items = blocks, expected;
    ReferenceCut(items, boxes, expected);
    OrderForReading(boxes, blocks);
    ASSERT_EQ(blocks, expected) << "trial " << trial;
  }
}

TEST(ReadingOrder, SameOrderAsARecursiveCutOnManyColumns) {
  // Columns side by side, peeled off from the left one at a time, of a few blocks each, with a
  // heading over a run of them here and there (so that some rests are cut across), coarse edges
  // that columns share, and now and then a block of no height.
  std::mt19937 rng(2031);
  auto uniform = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(rng); };
  for (int trial = 0; trial < 100; ++trial) {
    const int32_t columns = uniform(2, 240), step = uniform(1, 12), gap = uniform(0, 6);
    std::vector<Box> boxes;
    for (int32_t k = 0; k < columns; ++k) {
      const int32_t left = k * (20 + gap) + uniform(0, 3), width = uniform(1, 20);
      for (int32_t top = uniform(60, 90) / step * step, n = uniform(1, 4); n > 0; --n) {
        const int32_t height = rng() % 50 == 0 ? 0 : uniform(1, 60) / step * step + 1;
        boxes.push_back(Box{left, top, left + width, top + height});
        top += height + uniform(-10, 20) / step * step;
      }
      if (rng() % 12 == 0) {
        const int32_t top = uniform(0, 50) / step * step;
        boxes.push_back(Box{left, top, left + uniform(1, 8) * (20 + gap), top + uniform(1, 20)});
      }
    }
    std::vector<int32_t> blocks(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) blocks[i] = static_cast<int32_t>(i);
    if (rng() % 2 != 0) std::shuffle(blocks.begin(), blocks.end(), rng);
    std::vector<int32_t> items = blocks, expected;
    ReferenceCut(items, boxes, expected);
    OrderForReading(boxes, blocks);
    ASSERT_EQ(blocks, expected) << "trial " << trial;
  }
}

TEST(ReadingOrder, ThousandsOfStackedOrSideBySideBlocks) {
  // Listed bottom up, read top down.
  const int32_t count = 40000;
  std::vector<Box> stacked;
  for (int32_t k = count - 1; k >= 0; --k) stacked.push_back(Box{16, 16 + k * 48, 66, 28 + k * 48});
  const std::vector<int32_t> down = Ordered(stacked);
  for (int32_t n = 0; n < count; ++n) ASSERT_EQ(down[n], count - 1 - n);
  // Side by side: each peel cuts off the leftmost, and what is left is not sorted by its top
  // edges again to find that it cannot be cut across.
  const int32_t columns = 40000;
  std::vector<Box> beside;
  for (int32_t k = columns - 1; k >= 0; --k) beside.push_back(Box{16 + k * 20, 16, 30 + k * 20, 60});
  const std::vector<int32_t> across = Ordered(beside);
  for (int32_t n = 0; n < columns; ++n) ASSERT_EQ(across[n], columns - 1 - n);
}

namespace {

// The stack a thread that makes the structure call must have, as the public header states it:
// the call's own need, the thread's records that the C library keeps on the same stack, and
// room to spare. Sanitizers and unoptimised builds make far larger frames.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LARGE_FRAMES
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LARGE_FRAMES
#endif
#endif
#if defined(LARGE_FRAMES) || !defined(__OPTIMIZE__)
constexpr size_t kThreadStack = 256 * 1024;
#else
constexpr size_t kThreadStack = 16 * 1024;
#endif

struct Call {
  const Page* page = nullptr;
  int32_t code = -100;
  std::vector<InkLayoutRegion> regions;
  std::vector<InkLayoutLine> lines;
};

// The structure call on the call's page, its result kept.
void Run(Call& call, InkLayoutContext* context) {
  InkLayoutStructure* result = nullptr;
  call.code = inklayout_structure_analyze(context, call.page->rows.data(), call.page->width, call.page->height, nullptr,
                                          &result);
  if (call.code != INKLAYOUT_OK) return;
  const InkLayoutRegion* regions = inklayout_structure_regions(result);
  const InkLayoutLine* lines = inklayout_structure_lines(result);
  call.regions.assign(regions, regions + inklayout_structure_region_count(result));
  call.lines.assign(lines, lines + inklayout_structure_line_count(result));
  inklayout_structure_free(result);
}

void* Analyze(void* argument) {
  Run(*static_cast<Call*>(argument), nullptr);
  return nullptr;
}

// The call on a thread of `stack` bytes of stack (a stack overflow there ends the test run).
Call OnThread(const Page& page, size_t stack) {
  Call call;
  call.page = &page;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  EXPECT_EQ(pthread_attr_setstacksize(&attributes, stack), 0);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, Analyze, &call) == 0;
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(started);
  if (started) pthread_join(thread, nullptr);
  return call;
}

bool Same(const Call& a, const Call& b) {
  return a.code == b.code && a.regions.size() == b.regions.size() && a.lines.size() == b.lines.size() &&
         (a.regions.empty() ||
          std::memcmp(a.regions.data(), b.regions.data(), a.regions.size() * sizeof a.regions[0]) == 0) &&
         (a.lines.empty() || std::memcmp(a.lines.data(), b.lines.data(), a.lines.size() * sizeof a.lines[0]) == 0);
}

// Words of four 8 x 12 letters, one under another 48 pixels apart: each word a region.
Page StackedWords(int32_t count) {
  Page page(96, count * 48 + 16);
  for (int32_t i = 0; i < count; ++i)
    for (int32_t g = 0; g < 4; ++g) page.Fill(16 + g * 14, 16 + i * 48, 24 + g * 14, 28 + i * 48);
  return page;
}

}  // namespace

TEST(StructureStack, StackedRegionsOnTheStatedStack) {
  const int32_t count = 8000;
  const Page page = StackedWords(count);
  const Call call = OnThread(page, kThreadStack);
  ASSERT_EQ(call.code, INKLAYOUT_OK);
  ASSERT_EQ(call.regions.size(), static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    EXPECT_EQ(call.regions[n].order, n);
    if (n > 0) {
      EXPECT_LT(call.regions[n - 1].box.bottom, call.regions[n].box.top) << "region " << n;
    }
  }
}

TEST(StructureStack, RealPagesOnTheStatedStack) {
  const std::string devset = std::string(INKLAYOUT_SAMPLES_DIR) + "/../devset/";
  for (const std::string& path : {devset + "01-article-2col-tables-pmc3976938.pbm",
                                  devset + "05-newspaper-front-page-1881.pbm", devset + "07-newspaper-adverts-1888.pbm",
                                  std::string(INKLAYOUT_BUNDLED_DIR) + "/07-book-poem-line-numbers-150dpi.pbm"}) {
    inklayout_tool::PackedPage packed;
    std::string error;
    ASSERT_TRUE(inklayout_tool::ReadPbmFile(path, packed, error)) << path << ": " << error;
    const Page page(packed);
    const Call small = OnThread(page, kThreadStack);
    Call plain;
    plain.page = &page;
    Analyze(&plain);
    EXPECT_EQ(small.code, INKLAYOUT_OK) << path;
    EXPECT_GE(small.regions.size(), 10u) << path;
    EXPECT_TRUE(Same(small, plain)) << path;
  }
}

namespace {

// The call with one rule set on a context (none when `rule` is null).
Call Tuned(const Page& page, const char* rule, double value) {
  InkLayoutContext* context = inklayout_context_new();
  if (rule != nullptr) {
    EXPECT_EQ(inklayout_context_set_rule(context, rule, value), INKLAYOUT_OK) << rule;
  }
  Call call;
  call.page = &page;
  Run(call, context);
  inklayout_context_free(context);
  return call;
}

// Text regions first, in reading order, each with its own run of lines.
void ExpectRegionsInOrder(const Call& call, const std::string& what) {
  ASSERT_EQ(call.code, INKLAYOUT_OK) << what;
  int32_t next = 0;
  for (size_t i = 0; i < call.regions.size(); ++i) {
    const InkLayoutRegion& r = call.regions[i];
    if (r.kind != INKLAYOUT_REGION_TEXT) continue;
    EXPECT_EQ(r.order, static_cast<int32_t>(i)) << what;
    EXPECT_EQ(r.firstLine, next) << what;
    EXPECT_GT(r.lineCount, 0) << what;
    next = r.firstLine + r.lineCount;
  }
  EXPECT_EQ(next, static_cast<int32_t>(call.lines.size())) << what;
}

}  // namespace

// Each rule of the region stage, alone at wild values, on pages of columns, tables and
// adverts: a well-formed result, and a different one at some value (the stage reads it).
TEST(RegionRules, EachIsReadAndSafeAtAnyValue) {
  const std::string devset = std::string(INKLAYOUT_SAMPLES_DIR) + "/../devset/";
  std::vector<Page> pages;
  for (const char* name : {"01-article-2col-tables-pmc3976938.pbm", "05-newspaper-front-page-1881.pbm",
                           "07-newspaper-adverts-1888.pbm", "25-article-2col-table-top-pmc3576793.pbm"}) {
    inklayout_tool::PackedPage packed;
    std::string error;
    ASSERT_TRUE(inklayout_tool::ReadPbmFile(devset + name, packed, error)) << name << ": " << error;
    pages.emplace_back(packed);
  }
  std::vector<Call> plain;
  for (const Page& page : pages) plain.push_back(Tuned(page, nullptr, 0));
  int32_t rules = 0;
  for (int32_t i = 0; i < inklayout_rule_count(); ++i) {
    const std::string name = inklayout_rule_name(i);
    if (name.rfind("region_", 0) != 0) continue;
    ++rules;
    bool changed = false;
    for (double wild : {0.0, -5.0, 1e-9, 1e12, -1e300}) {
      for (size_t p = 0; p < pages.size(); ++p) {
        const Call call = Tuned(pages[p], name.c_str(), wild);
        ExpectRegionsInOrder(call, name + " at " + std::to_string(wild));
        changed |= !Same(call, plain[p]);
      }
    }
    EXPECT_TRUE(changed) << name << " changes nothing";
  }
  EXPECT_GT(rules, 10);
}
