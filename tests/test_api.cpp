/*
 * Checks the public entry points from a caller's side: the codes they return, what they write and
 * what they leave alone. Buffers are filled with 0xAB before many of the calls and compared
 * afterwards, so a stray write shows. A size bound links one call to the next; it belongs to the
 * context or, when the context is null, to the whole process, so tests that compare results start
 * from new contexts or set the bounds level first. The memory tests count the allocations of a
 * good run and then make them fail in turn.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "fixtures.h"
#include "platform/memory.h"

using namespace inklayout;
using namespace inklayout_test;

namespace {

// Holds an output buffer for each pointer the one-region call takes. Bytes start as 0xAB, counts
// as -7 and profiles as -1, values the checks can tell from a real result, so it shows whether the
// call wrote to a buffer or left it.
struct RegionOutputs {
  LayoutRect horizontal[INKLAYOUT_MAX_LINES];
  LayoutRect vertical[INKLAYOUT_MAX_LINES];
  LayoutRect components[4096];
  int32_t horizontalCount = -7, verticalCount = -7, componentCount = -7;
  std::vector<float> rows, columns;
  uint8_t flags[INKLAYOUT_MAX_LINES];
  int32_t values[INKLAYOUT_MAX_LINES];

  RegionOutputs(int32_t w, int32_t h) : rows(static_cast<size_t>(h), -1.0f), columns(static_cast<size_t>(w), -1.0f) {
    std::memset(horizontal, 0xAB, sizeof horizontal);
    std::memset(vertical, 0xAB, sizeof vertical);
    std::memset(components, 0xAB, sizeof components);
    std::memset(flags, 0xAB, sizeof flags);
    std::memset(values, 0xAB, sizeof values);
  }
  int32_t Run(InkLayoutContext* context, const RegionImage* image) {
    return inklayout_analysis_one_region(context, image, horizontal, &horizontalCount, vertical, &verticalCount,
                                         components, &componentCount, rows.data(), columns.data(), flags, values);
  }
};

// Compares single bytes, so padding inside a record counts as well as its fields.
bool Untouched(const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != 0xAB) return false;
  return true;
}

}  // namespace

TEST(EntryPoints, NoInkReturns29AndLeavesResults) {
  const Page blank(64, 32);
  InkLayoutContext* ctx = inklayout_context_new();
  std::vector<BlockRect> results(INKLAYOUT_MAX_RESULTS);
  std::memset(results.data(), 0xAB, results.size() * sizeof(BlockRect));
  const LayoutRect region{0, 0, 64, 32};
  LayoutRequest request{};
  request.width = 64;
  request.height = 32;
  request.rows = blank.rows.data();
  request.region = &region;
  request.results = results.data();
  request.foundCount = 77;
  EXPECT_EQ(inklayout_auto_layout(ctx, &request), 29);
  EXPECT_EQ(request.foundCount, 0);
  EXPECT_TRUE(Untouched(results.data(), results.size() * sizeof(BlockRect)));
  inklayout_context_free(ctx);
}

TEST(EntryPoints, RejectedRequestsTouchNothing) {
  InkLayoutContext* ctx = inklayout_context_new();
  // 17 marks the bound so that an analysis started by mistake would show: by the rule in
  // reference_extract.h even an extraction that finds no component moves it, here to min(17 + 10,
  // -1 + 30) = 27.
  inklayout_context_set_size_bound(ctx, 17);
  EXPECT_EQ(inklayout_auto_layout(ctx, nullptr), 29);
  const Page page = TextPage();
  const LayoutRect region{0, 0, page.width, page.height};
  struct Case {
    const char* name;
    bool nullRows, nullRegion;
    int32_t width, height;
  };
  // Each case spoils one field; results stays null throughout, and the stale count of 5 has to be
  // cleared.
  for (const Case& c : std::vector<Case>{{"null rows", true, false, 10, 10},
                                         {"null region", false, true, 10, 10},
                                         {"zero width", false, false, 0, 10},
                                         {"negative height", false, false, 10, -3}}) {
    LayoutRequest request{};
    request.width = c.width;
    request.height = c.height;
    request.rows = c.nullRows ? nullptr : page.rows.data();
    request.region = c.nullRegion ? nullptr : &region;
    request.foundCount = 5;
    request.mode = 0;
    EXPECT_EQ(inklayout_auto_layout(ctx, &request), 29) << c.name;
    EXPECT_EQ(request.foundCount, 0) << c.name;
  }
  EXPECT_EQ(inklayout_context_size_bound(ctx), 17);

  int32_t counts[3] = {5, 5, 5};
  // Code 1 is also what a finished call returns, so the zeroed counts and the unchanged bound are
  // what show that nothing was analysed.
  const RegionImage noRows{10, 10, nullptr};
  EXPECT_EQ(inklayout_analysis_one_region(ctx, &noRows, nullptr, &counts[0], nullptr, &counts[1], nullptr, &counts[2],
                                          nullptr, nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(counts[0] + counts[1] + counts[2], 0);
  EXPECT_EQ(inklayout_analysis_one_region(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(inklayout_context_size_bound(ctx), 17);
  inklayout_context_free(ctx);
}

TEST(EntryPoints, ResultsAndTheirPadding) {
  const Page page = TextPage();
  InkLayoutContext* ctx = inklayout_context_new();
  // One record more than INKLAYOUT_MAX_RESULTS, so a write just past the promised size lands in
  // memory the check below can see.
  std::vector<BlockRect> results(INKLAYOUT_MAX_RESULTS + 1);
  std::memset(results.data(), 0xAB, results.size() * sizeof(BlockRect));
  const LayoutRect region{0, 0, page.width, page.height};
  LayoutRect regionCopy = region;
  LayoutRequest request{};
  request.width = page.width;
  request.height = page.height;
  request.rows = page.rows.data();
  request.region = &regionCopy;
  request.results = results.data();
  request.reserved0 = request.reserved1 = request.reserved2 = request.reserved3 = 0xDEADBEEF;
  ASSERT_EQ(inklayout_auto_layout(ctx, &request), 0);
  // The 12 glyphs of a row, 6 pixels apart, join into one block, so 72 glyphs give 6 blocks with
  // tops 20, 60 and so on to 220.
  ASSERT_EQ(request.foundCount, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(results[i].left, 20);
    EXPECT_EQ(results[i].top, 20 + i * 40);
    EXPECT_EQ(results[i].bottom, 40 + i * 40);
    EXPECT_EQ(results[i].tall, 0);
    EXPECT_TRUE(Untouched(results[i].padding, 3));
  }
  EXPECT_TRUE(Untouched(&results[6], sizeof(BlockRect) * (results.size() - 6)));
  EXPECT_EQ(request.reserved0, 0xDEADBEEFu);
  EXPECT_EQ(request.reserved3, 0xDEADBEEFu);
  // The request points at regionCopy, so comparing it with the original shows whether the call
  // adjusted the caller's rectangle.
  EXPECT_EQ(std::memcmp(&regionCopy, &region, sizeof region), 0);

  // A NULL results array still reports the count.
  request.results = nullptr;
  EXPECT_EQ(inklayout_auto_layout(ctx, &request), 0);
  EXPECT_EQ(request.foundCount, 6);
  inklayout_context_free(ctx);
}

// The flag is set when the height is more than twice the width: 10 x 20 is exactly twice and gives
// 0, 10 x 21 gives 1.
TEST(EntryPoints, TallFlag) {
  struct Case {
    int32_t width, height;
    uint8_t tall;
  };
  // Mode 4 returns every component, so each box comes back as drawn.
  for (const Case& c : std::vector<Case>{{10, 20, 0}, {10, 21, 1}, {20, 10, 0}, {5, 40, 1}}) {
    const Page page = GlyphPage(60, 60, {Rect{5, 5, 5 + c.width, 5 + c.height}});
    InkLayoutContext* ctx = inklayout_context_new();
    inklayout_context_set_size_bound(ctx, 100);
    // Bound 100 carries in only when no peak... a single component has none: limit stays high.
    const AutoLayoutResult r = RunAutoLayout(page, 4, ctx);
    ASSERT_EQ(r.found, 1) << c.width << "x" << c.height;
    EXPECT_EQ(r.blocks[0].tall, c.tall) << c.width << "x" << c.height;
    inklayout_context_free(ctx);
  }
}

// Pins where results land: the text lines go into the vertical array while all three counts return
// as 0, so a caller cannot take the number of lines from them. The horizontal, component, flag and
// value arrays must stay unwritten.
TEST(EntryPoints, AnalysisOneRegionPlacement) {
  const Page page = TextPage();
  InkLayoutContext* ctx = inklayout_context_new();
  RegionOutputs out(page.width, page.height);
  const RegionImage image{page.width, page.height, page.rows.data()};
  EXPECT_EQ(out.Run(ctx, &image), 1);
  EXPECT_EQ(out.horizontalCount, 0);
  EXPECT_EQ(out.verticalCount, 0);
  EXPECT_EQ(out.componentCount, 0);
  EXPECT_EQ(out.vertical[0].left, 20);
  EXPECT_EQ(out.vertical[5].top, 220);
  EXPECT_TRUE(Untouched(&out.vertical[6], sizeof(LayoutRect) * (INKLAYOUT_MAX_LINES - 6)));
  EXPECT_TRUE(Untouched(out.horizontal, sizeof out.horizontal));
  EXPECT_TRUE(Untouched(out.components, sizeof out.components));
  EXPECT_TRUE(Untouched(out.flags, sizeof out.flags));
  EXPECT_TRUE(Untouched(out.values, sizeof out.values));
  float peak = 0;
  for (float v : out.rows) peak = std::max(peak, v);
  EXPECT_GT(peak, 1.0f);

  // No component: zeros, not whatever was there.
  const Page blank(30, 20);
  RegionOutputs empty(30, 20);
  const RegionImage blankImage{30, 20, blank.rows.data()};
  EXPECT_EQ(empty.Run(ctx, &blankImage), 1);
  for (float v : empty.rows) EXPECT_EQ(v, 0.0f);
  for (float v : empty.columns) EXPECT_EQ(v, 0.0f);
  inklayout_context_free(ctx);
}

namespace {

// 300 separate 20x20 squares: mode 4 finds every one of them.
Page ThreeHundredSquares() {
  std::vector<Rect> glyphs;
  // Squares sit 20 to a row on a 30-pixel grid, which leaves 10 blank pixels between neighbours so
  // that they stay separate components. The last, i = 299, is in column 19 of row 14: left 570,
  // top 420, right 590, bottom 440.
  for (int i = 0; i < 300; ++i)
    glyphs.push_back(Rect{(i % 20) * 30, (i / 20) * 30, (i % 20) * 30 + 20, (i / 20) * 30 + 20});
  return GlyphPage(600, 450, glyphs);
}

// The request keeps pointers to the page's row table, the region and the results, so all three
// must outlive it; the fields not set here are zero.
LayoutRequest WholePageRequest(const Page& page, const LayoutRect* region, BlockRect* results, int32_t mode) {
  LayoutRequest request{};
  request.width = page.width;
  request.height = page.height;
  request.rows = page.rows.data();
  request.region = region;
  request.results = results;
  request.mode = mode;
  return request;
}

}  // namespace

TEST(EntryPoints, ManyBlocksReportTheFullCount) {
  const Page page = ThreeHundredSquares();
  InkLayoutContext* ctx = inklayout_context_new();
  const AutoLayoutResult r = RunAutoLayout(page, 4, ctx);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.found, 300);
  EXPECT_EQ(r.blocks.size(), 250u);
  inklayout_context_free(ctx);
}

// The classic array holds 250 records: a page with more blocks used to lose the rest.
TEST(EntryPoints, BlocksBeyondTheClassicArrayAreReturned) {
  const Page page = ThreeHundredSquares();
  const LayoutRect region{0, 0, page.width, page.height};
  InkLayoutContext* classicCtx = inklayout_context_new();
  const AutoLayoutResult classic = RunAutoLayout(page, 4, classicCtx);
  inklayout_context_free(classicCtx);
  ASSERT_EQ(classic.blocks.size(), 250u);

  // written is the capacity cut to the range 0 to 300. The cases step around the 300 blocks found
  // (301, 300, 299), sit at the classic 250, and treat 0 and -5 alike as no room.
  struct Case {
    int32_t capacity;
    int32_t written;
  };
  for (const Case& c : {Case{INKLAYOUT_MAX_BLOCKS, 300}, Case{301, 300}, Case{300, 300}, Case{299, 299}, Case{250, 250},
                        Case{7, 7}, Case{0, 0}, Case{-5, 0}}) {
    std::vector<BlockRect> results(INKLAYOUT_MAX_BLOCKS + 1);
    // The 0xAB seed also fills the 3 padding bytes, which are zero in the classic records, so the
    // comparison below stops after 17 bytes: four 4-byte edges and the tall byte.
    std::memset(results.data(), 0xAB, results.size() * sizeof(BlockRect));
    LayoutRequest request = WholePageRequest(page, &region, results.data(), 4);
    // A new context per case starts from the same bound as classicCtx did, so the blocks and their
    // order can be compared record by record.
    InkLayoutContext* ctx = inklayout_context_new();
    EXPECT_EQ(inklayout_auto_layout_all(ctx, &request, c.capacity), INKLAYOUT_OK) << c.capacity;
    inklayout_context_free(ctx);
    EXPECT_EQ(request.foundCount, 300) << c.capacity;
    // The first 250 are the classic ones; the rest are the other squares, in table order.
    for (int32_t i = 0; i < std::min(c.written, 250); ++i)
      ASSERT_EQ(std::memcmp(&results[i], &classic.blocks[i], 17), 0) << c.capacity << " record " << i;
    for (int32_t i = 250; i < c.written; ++i) {
      EXPECT_EQ(results[i].right - results[i].left, 20) << c.capacity << " record " << i;
      EXPECT_EQ(results[i].bottom - results[i].top, 20) << c.capacity << " record " << i;
    }
    EXPECT_TRUE(Untouched(&results[c.written], sizeof(BlockRect) * (results.size() - c.written))) << c.capacity;
  }

  // Nothing found: 29, nothing written.
  const Page blank(64, 32);
  const LayoutRect blankRegion{0, 0, 64, 32};
  std::vector<BlockRect> results(4);
  std::memset(results.data(), 0xAB, results.size() * sizeof(BlockRect));
  LayoutRequest request = WholePageRequest(blank, &blankRegion, results.data(), 0);
  EXPECT_EQ(inklayout_auto_layout_all(nullptr, &request, 4), INKLAYOUT_NO_BLOCK);
  EXPECT_EQ(request.foundCount, 0);
  EXPECT_TRUE(Untouched(results.data(), results.size() * sizeof(BlockRect)));
  EXPECT_EQ(inklayout_auto_layout_all(nullptr, nullptr, 4), INKLAYOUT_NO_BLOCK);
}

// Runs each profile through the engine and through the public function and expects the same peaks.
// The cases pin the rule's edges: a flat pair at 10 yields no peak and one at 11 does, at its
// second sample; a flat run of three is reported at its middle; a single spike of 30 yields none.
TEST(EntryPoints, ProfilePeaksFollowTheEnginesRule) {
  struct Case {
    std::vector<float> profile;
    std::vector<int32_t> peaks;
  };
  const std::vector<Case> cases = {
      {{0, 0, 20, 20, 20, 0, 0}, {3}}, {{0, 20, 20, 0, 0, 20, 20, 0}, {2, 6}},
      {{0, 5, 30, 5, 0}, {}},          {{0, 10, 10, 0}, {}},
      {{0, 11, 11, 0}, {2}},           {{0, 30}, {}},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.profile.size());
    SizeBound unused{0};
    CDocAnalysis engine(unused);
    engine.CutSegments(c.profile.data(), engine.rowSegments, n);
    std::vector<int32_t> fromEngine;
    for (const ProfileSegment& s : engine.rowSegments) fromEngine.push_back(s.peak);
    EXPECT_EQ(fromEngine, c.peaks);

    std::vector<int32_t> peaks(8, -7);
    // The returned count is asserted before the seeded array is cut to the expected length;
    // without that, surplus peaks would be cut off unseen.
    ASSERT_EQ(inklayout_profile_peaks(c.profile.data(), n, peaks.data(), 8), static_cast<int32_t>(c.peaks.size()));
    peaks.resize(c.peaks.size());
    EXPECT_EQ(peaks, c.peaks);
  }
  // Room for fewer: the count is still the whole, only the first are written.
  const std::vector<float> two = {0, 20, 20, 0, 0, 20, 20, 0};
  int32_t first[2] = {-7, -7};
  EXPECT_EQ(inklayout_profile_peaks(two.data(), 8, first, 1), 2);
  EXPECT_EQ(first[0], 2);
  EXPECT_EQ(first[1], -7);
  // A null output array asks for the count alone, even with a capacity of 5; a null profile or a
  // negative length gives 0 peaks.
  EXPECT_EQ(inklayout_profile_peaks(two.data(), 8, nullptr, 5), 2);
  EXPECT_EQ(inklayout_profile_peaks(nullptr, 8, first, 2), 0);
  EXPECT_EQ(inklayout_profile_peaks(two.data(), -1, first, 2), 0);
}

TEST(EntryPoints, NoOpsAndVersion) {
  EXPECT_EQ(AutoDetect(nullptr), 0);
  EXPECT_EQ(AdjustSkew(reinterpret_cast<void*>(0x1234)), 0);
  // Compares the library linked in with the header compiled against, which can differ when the two
  // are installed separately.
  EXPECT_EQ(inklayout_version_number(), INKLAYOUT_VERSION_NUMBER);
  EXPECT_STREQ(inklayout_version_string(), INKLAYOUT_VERSION_STRING);
}

TEST(EntryPoints, ContextsMatchTheProcessWideCalls) {
  // The same sequence of calls through a context and through the classic functions gives the
  // same results, and leaves the same bound.
  std::mt19937 rng(7);
  // The fixed seed repeats the same random page on each run. The blank page and the second
  // TextPage check that the two bounds stay level after a page without ink, and when the same page
  // comes back with a different history.
  std::vector<Page> pages = {TextPage(), RandomPage(rng, 200, 120, 0.3), Page(50, 50), TextPage()};
  InkLayoutContext* ctx = inklayout_context_new();
  // Earlier tests may have moved the process-wide bound, so the context copies its present value;
  // starting apart, the two could filter by size differently.
  inklayout_context_set_size_bound(ctx, ProcessSizeBound().load());
  for (const Page& page : pages) {
    for (int32_t mode : {0, 4}) {
      const AutoLayoutResult a = RunAutoLayout(page, mode, ctx);
      const AutoLayoutResult b = RunAutoLayout(page, mode, nullptr);
      EXPECT_EQ(a.code, b.code);
      EXPECT_EQ(a.found, b.found);
      ASSERT_EQ(a.blocks.size(), b.blocks.size());
      for (size_t i = 0; i < a.blocks.size(); ++i) EXPECT_EQ(std::memcmp(&a.blocks[i], &b.blocks[i], 17), 0);
      EXPECT_EQ(inklayout_context_size_bound(ctx), ProcessSizeBound().load());
    }
  }
  inklayout_context_free(ctx);
}

TEST(EntryPoints, ContextsMatchTheProcessWideCallsOnSamplePages) {
  std::vector<Page> pages;
  for (const char* name : {"12-businesscard-contoso-avery-smith", "07-book-poem-line-numbers-150dpi",
                           "05-book-kant-1784-p17-300dpi", "01-article-2col-feynman-300dpi"}) {
    // The samples directory is tried first, then the bundled one; a page read from neither is
    // skipped, so the test runs with a partial set as long as two pages were read.
    for (const std::string& dir : {std::string(INKLAYOUT_SAMPLES_DIR), std::string(INKLAYOUT_BUNDLED_DIR)}) {
      inklayout_tool::PackedPage packed;
      std::string error;
      if (!inklayout_tool::ReadPbmFile(dir + "/" + name + ".pbm", packed, error)) continue;
      pages.push_back(Page(packed));
      break;
    }
  }
  ASSERT_GE(pages.size(), 2u);
  InkLayoutContext* ctx = inklayout_context_new();
  inklayout_context_set_size_bound(ctx, ProcessSizeBound().load());
  for (int round = 0; round < 2; ++round) {
    for (const Page& page : pages) {
      for (int32_t mode : {0, 4}) {
        const AutoLayoutResult a = RunAutoLayout(page, mode, ctx);
        const AutoLayoutResult b = RunAutoLayout(page, mode, nullptr);
        ASSERT_EQ(a.found, b.found);
        for (size_t i = 0; i < a.blocks.size(); ++i) ASSERT_EQ(std::memcmp(&a.blocks[i], &b.blocks[i], 17), 0);
      }
      // Both sets of buffers start zeroed, so entries that neither call writes compare equal and
      // the whole arrays can be compared.
      std::vector<float> rowsA(static_cast<size_t>(page.height)), rowsB(rowsA.size());
      std::vector<LayoutRect> linesA(INKLAYOUT_MAX_LINES), linesB(INKLAYOUT_MAX_LINES);
      const RegionImage image{page.width, page.height, page.rows.data()};
      int32_t c[3];
      inklayout_analysis_one_region(ctx, &image, nullptr, &c[0], linesA.data(), &c[1], nullptr, &c[2], rowsA.data(),
                                    nullptr, nullptr, nullptr);
      AnalysisOneRegion(&image, nullptr, &c[0], linesB.data(), &c[1], nullptr, &c[2], rowsB.data(), nullptr, nullptr,
                        nullptr);
      ASSERT_EQ(std::memcmp(rowsA.data(), rowsB.data(), rowsA.size() * sizeof(float)), 0);
      ASSERT_EQ(std::memcmp(linesA.data(), linesB.data(), linesA.size() * sizeof(LayoutRect)), 0);
      ASSERT_EQ(inklayout_context_size_bound(ctx), ProcessSizeBound().load());
    }
  }
  inklayout_context_free(ctx);
}

// The classic calls keep their codes when memory runs out: nothing found (29), and 1.
TEST(EntryPoints, AllocationFailureAnywhereMeansNothingFound) {
  const Page page = TextPage();
  const LayoutRect region{0, 0, page.width, page.height};
  const RegionImage image{page.width, page.height, page.rows.data()};
  for (int32_t mode : {0, 4}) {
    // A good run counts the allocations, which gives the range for n; the loop then lets them fail
    // in turn.
    ResetAllocationCount();
    const AutoLayoutResult whole = RunAutoLayout(page, mode, nullptr);
    const int64_t allocations = AllocationCount();
    ASSERT_GT(whole.found, 0);
    for (int64_t n = 0; n < allocations; ++n) {
      // Every allocation from the nth on failing, and only the nth failing (the later ones then
      // succeed, so every clean-up path meets half-built state).
      for (auto fail : {FailAllocationAfter, FailOneAllocationAfter}) {
        std::vector<BlockRect> results(INKLAYOUT_MAX_RESULTS);
        LayoutRequest request = WholePageRequest(page, &region, results.data(), mode);
        // The process-wide bound outlives a call, so it goes back to 0 to give each failing call
        // the same start.
        ProcessSizeBound().store(0);
        fail(n);
        const int32_t code = AutoLayout(&request);
        // Failing is switched off before the checks so that it cannot reach allocations outside
        // the call under test.
        FailAllocationAfter(-1);
        EXPECT_EQ(code, 29) << "allocation " << n;
        EXPECT_EQ(request.foundCount, 0) << "allocation " << n;
        // The one-region call takes no mode, so running it under mode 0 is enough.
        if (mode != 0) continue;
        RegionOutputs out(page.width, page.height);
        ProcessSizeBound().store(0);
        fail(n);
        const int32_t regionCode = AnalysisOneRegion(&image, out.horizontal, &out.horizontalCount, out.vertical,
                                                     &out.verticalCount, out.components, &out.componentCount,
                                                     out.rows.data(), out.columns.data(), out.flags, out.values);
        FailAllocationAfter(-1);
        EXPECT_EQ(regionCode, 1) << "allocation " << n;
      }
    }
  }
  StopAllocationTracking();
}

// Out of memory used to come back from the context calls as "no block", so a caller could not
// tell a failure from an empty page.
TEST(EntryPoints, ContextCallsReportRunningOutOfMemory) {
  const Page page = TextPage();
  const LayoutRect region{0, 0, page.width, page.height};
  const RegionImage image{page.width, page.height, page.rows.data()};
  struct Call {
    const char* name;
    int32_t (*run)(InkLayoutContext*, const Page&, const LayoutRect&, const RegionImage&, int32_t mode);
    int32_t done;  // its code when memory suffices
  };
  const std::vector<Call> calls = {
      {"inklayout_auto_layout",
       [](InkLayoutContext* ctx, const Page& p, const LayoutRect& r, const RegionImage&, int32_t mode) {
         std::vector<BlockRect> results(INKLAYOUT_MAX_RESULTS);
         std::memset(results.data(), 0xAB, results.size() * sizeof(BlockRect));
         LayoutRequest request = WholePageRequest(p, &r, results.data(), mode);
         const int32_t code = inklayout_auto_layout(ctx, &request);
         // -99 stands for a failure that still reported a count or wrote a record, and it then
         // fails the code comparison below, so one number carries both checks. The 20 is the size
         // of a BlockRect: 17 bytes of fields and 3 of padding.
         if (code != 0 && (request.foundCount != 0 || !Untouched(results.data(), results.size() * 20))) return -99;
         return code;
       },
       INKLAYOUT_OK},
      {"inklayout_auto_layout_all",
       [](InkLayoutContext* ctx, const Page& p, const LayoutRect& r, const RegionImage&, int32_t mode) {
         std::vector<BlockRect> results(INKLAYOUT_MAX_BLOCKS);
         std::memset(results.data(), 0xAB, results.size() * sizeof(BlockRect));
         LayoutRequest request = WholePageRequest(p, &r, results.data(), mode);
         const int32_t code = inklayout_auto_layout_all(ctx, &request, INKLAYOUT_MAX_BLOCKS);
         if (code != 0 && (request.foundCount != 0 || !Untouched(results.data(), results.size() * 20))) return -99;
         return code;
       },
       INKLAYOUT_OK},
      {"inklayout_analysis_one_region",
       [](InkLayoutContext* ctx, const Page& p, const LayoutRect&, const RegionImage& im, int32_t) {
         RegionOutputs out(p.width, p.height);
         const int32_t code = out.Run(ctx, &im);
         if (code != 1 && (out.verticalCount != 0 || !Untouched(out.vertical, sizeof out.vertical))) return -99;
         return code;
       },
       INKLAYOUT_REGION_DONE},
  };
  for (const Call& call : calls) {
    for (int32_t mode : {0, 4}) {
      // The context is created before counting starts, and again before fail(n) below, so its own
      // allocation is not among those counted or failed. New contexts also give the counting run
      // and the failing runs the same start, so that allocation n is the same one in each.
      InkLayoutContext* ctx = inklayout_context_new();
      ResetAllocationCount();
      const int32_t whole = call.run(ctx, page, region, image, mode);
      const int64_t allocations = AllocationCount();
      inklayout_context_free(ctx);
      ASSERT_EQ(whole, call.done) << call.name;
      ASSERT_GT(allocations, 0) << call.name;
      for (int64_t n = 0; n < allocations; ++n) {
        for (auto fail : {FailAllocationAfter, FailOneAllocationAfter}) {
          InkLayoutContext* fresh = inklayout_context_new();
          fail(n);
          const int32_t code = call.run(fresh, page, region, image, mode);
          FailAllocationAfter(-1);
          EXPECT_EQ(code, INKLAYOUT_NO_MEMORY) << call.name << " mode " << mode << " allocation " << n;
          inklayout_context_free(fresh);
        }
      }
    }
  }
  StopAllocationTracking();
}

TEST(EntryPoints, ThreadsWithTheirOwnContexts) {
  const Page page = TextPage();
  InkLayoutContext* reference = inklayout_context_new();
  const AutoLayoutResult expected = RunAutoLayout(page, 0, reference);
  inklayout_context_free(reference);
  std::vector<std::thread> threads;
  // One slot per thread, written by that thread alone, so no lock is needed; the main thread reads
  // them after the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run; the rest may be
    // captured by reference since the joins come before the end of the test.
    threads.emplace_back([&, t] {
      InkLayoutContext* ctx = inklayout_context_new();
      for (int i = 0; i < 20; ++i) {
        // The count is compared for a context new in each round, because the bound a reused
        // context carries could change what is found. The results from ctx, which is reused, are
        // ignored.
        InkLayoutContext* fresh = inklayout_context_new();
        const AutoLayoutResult r = RunAutoLayout(page, 0, fresh);
        if (r.found != expected.found) ++mismatches[t];
        inklayout_context_free(fresh);
        RunAutoLayout(page, 4, ctx);
        RunAutoLayout(page, 0, nullptr);  // the shared bound: no data race, results may vary
      }
      inklayout_context_free(ctx);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}
