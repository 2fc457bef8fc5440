// The tool's own logic: choosing the working scale, reducing pages and mapping rectangles back
// onto the original page, and escaping in the output formats.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>

#include "analyze.h"
#include "batch.h"
#include "formats.h"
#include "image_io.h"
#include "options.h"
#include "scale.h"
#include "structure_page.h"

using namespace inklayout_tool;

namespace {

// Builds an all-white page of packed bits, eight pixels to a byte with each row rounded up to
// whole bytes: width 301 takes (301 + 7) / 8 = 38 bytes, leaving 3 padding bits. PointRows runs
// only after bits has its final size, since a later resize could move the buffer away from the row
// pointers.
DecodedPage BlankPage(int32_t w, int32_t h, int resolution) {
  DecodedPage d;
  d.page.width = w;
  d.page.height = h;
  d.page.bytesPerRow = (w + 7) / 8;
  d.page.bits.assign(static_cast<size_t>(d.page.bytesPerRow) * h, 0);
  d.page.PointRows();
  d.resolution = resolution;
  return d;
}

// The leftmost pixel of a byte is its highest bit, so x = 10 reads byte 1 shifted right by 5.
// Nothing is bounds-checked: callers must keep x and y inside the page.
bool Ink(const PackedPage& p, int32_t x, int32_t y) { return (p.rows[y][x / 8] >> (7 - x % 8)) & 1; }

}  // namespace

TEST(Scale, AutoFromTheFileResolution) {
  ScaleRequest automatic;
  // Both reductions land on 150 dpi: 300 * 0.5 and 600 * 0.25. A page already at 150 keeps its
  // size.
  EXPECT_EQ(ChooseScale(automatic, BlankPage(2480, 3508, 300)).factor, 0.5);
  EXPECT_EQ(ChooseScale(automatic, BlankPage(4960, 7016, 600)).factor, 0.25);
  EXPECT_EQ(ChooseScale(automatic, BlankPage(1050, 680, 150)).factor, 1.0);  // a card at 150 dpi
  EXPECT_EQ(ChooseScale(automatic, BlankPage(100, 100, 72)).factor, 1.0);    // never enlarges
  ScaleRequest none;
  ASSERT_TRUE(ParseScale("none", none));
  EXPECT_EQ(ChooseScale(none, BlankPage(2480, 3508, 300)).factor, 1.0);
  ScaleRequest bad;
  // A request may neither enlarge nor shrink to nothing, and text that is not a number is refused
  // through the return value.
  EXPECT_FALSE(ParseScale("2", bad));
  EXPECT_FALSE(ParseScale("0", bad));
  EXPECT_FALSE(ParseScale("x", bad));
}

TEST(Scale, AutoFromTheMarksWhenNoResolution) {
  // Sixty 12x24 marks: median height 24, so the page is halved; 12-high marks are left alone.
  for (const auto& [height, expected] : std::vector<std::pair<int, double>>{{24, 0.5}, {12, 1.0}}) {
    // Resolution 0 stands for a file that states none, which leaves only the marks to choose the
    // scale from.
    DecodedPage d = BlankPage(1000, 800, 0);
    for (int i = 0; i < 60; ++i) {
      // Twenty marks to a row, 45 pixels apart, in three rows 100 apart. The gaps of 33 pixels
      // keep the marks from joining, so they count as sixty components; the last one ends at x =
      // 887, y = 244, well inside the page.
      const int x0 = 20 + (i % 20) * 45, y0 = 20 + (i / 20) * 100;
      for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + 12; ++x)
          d.page.bits[static_cast<size_t>(y) * d.page.bytesPerRow + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
    EXPECT_EQ(ChooseScale(ScaleRequest{}, d).factor, expected) << height;
  }
}

TEST(Scale, InkComponentsAreLeptonicasEightConnectedBoxes) {
  // The mark heights that choose the scale must be the ones Leptonica measured: random pages of
  // every density and of widths across word boundaries, with ink in the row padding too.
  std::mt19937 rng(11);
  // The fixed seed makes a failing trial repeat. The first hundred pages are at most 70 wide,
  // which crowds the widths around 32 and 64, where Leptonica's 32-bit words end.
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t w = 1 + static_cast<int32_t>(rng() % (trial < 100 ? 70 : 300));
    const int32_t h = 1 + static_cast<int32_t>(rng() % 40);
    DecodedPage d = BlankPage(w, h, 0);
    const unsigned density = rng() % 100;
    // Whole bytes are filled, so bits beyond the width are set too: a page 13 wide has 3 such bits
    // in each row. They must not add a component or widen a box. Density 0 leaves the page blank,
    // and then both lists must be empty.
    for (uint8_t& byte : d.page.bits)
      for (int k = 0; k < 8; ++k)
        if (rng() % 100 < density) byte = static_cast<uint8_t>(byte | (1u << k));
    std::vector<std::array<int32_t, 4>> ours, theirs;
    // Our rectangles exclude their right and bottom edges, so the differences are the widths and
    // heights Leptonica reports.
    for (const LayoutRect& r : InkComponents(d.page))
      ours.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
    Pix* pix = ToPix(d.page);
    ASSERT_NE(pix, nullptr);
    BOXA* boxes = pixConnCompBB(pix, 8);
    ASSERT_NE(boxes, nullptr);
    for (l_int32 i = 0; i < boxaGetCount(boxes); ++i) {
      l_int32 x, y, bw, bh;
      boxaGetBoxGeometry(boxes, i, &x, &y, &bw, &bh);
      theirs.push_back({x, y, bw, bh});
    }
    boxaDestroy(&boxes);
    pixDestroy(&pix);
    // The two sides may find components in a different order. Sorting both makes the comparison
    // one of the boxes alone, while a missing or repeated box still fails it.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    ASSERT_EQ(ours, theirs) << w << "x" << h << " density " << density;
  }
}

TEST(Scale, HalvingsAreLeptonicasRankCascade) {
  // Reductions by powers of two must give Leptonica's pages bit for bit, and fail where it does
  // (a page too small to halve), on random pages with ink in the row padding too.
  setMsgSeverity(L_SEVERITY_NONE);
  std::mt19937 rng(5);
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t w = 1 + static_cast<int32_t>(rng() % (trial < 200 ? 40 : 300));
    const int32_t h = 1 + static_cast<int32_t>(rng() % 40);
    PackedPage page = BlankPage(w, h, 0).page;
    const unsigned density = rng() % 100;
    for (uint8_t& byte : page.bits)
      for (int k = 0; k < 8; ++k)
        if (rng() % 100 < density) byte = static_cast<uint8_t>(byte | (1u << k));
    // One to four halvings, for factors from 1/2 to 1/16. These are exact in binary floating
    // point, so ReducePage receives precisely the power of two.
    const int levels = 1 + static_cast<int>(rng() % 4);
    PackedPage ours, theirs;
    const bool reduced = ReducePage(page, 1.0 / (1 << levels), ours);
    Pix* pix = ToPix(page);
    ASSERT_NE(pix, nullptr);
    // Rank 1 makes a reduced pixel ink when at least one of its four source pixels is, and a level
    // of 0 ends the cascade. Three levels therefore pass 1, 1, 1, 0.
    Pix* small = pixReduceRankBinaryCascade(pix, 1, levels > 1 ? 1 : 0, levels > 2 ? 1 : 0, levels > 3 ? 1 : 0);
    // A null result counts as Leptonica's refusal. The null test must come first so that FromPix
    // is never handed one.
    const bool leptonica = small != nullptr && FromPix(small, theirs);
    pixDestroy(&small);
    pixDestroy(&pix);
    ASSERT_EQ(reduced, leptonica) << w << "x" << h << " by " << (1 << levels);
    // Both sides refused the page, so there is no output to compare.
    if (!reduced) continue;
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    // The whole buffers are compared, row padding included, so stray bits beyond the width would
    // fail here even if every visible pixel agreed.
    ASSERT_EQ(ours.bits, theirs.bits) << w << "x" << h << " by " << (1 << levels);
  }
}

TEST(Scale, MildReductionsAreLeptonicasScaleToGreyAndThreshold) {
  // A reduction between a half and one must give the page that Leptonica's pixScaleToGray and
  // a threshold of 200 give, bit for bit, at any factor and size, with ink in the row padding.
  setMsgSeverity(L_SEVERITY_NONE);
  std::mt19937 rng(9);
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t w = 1 + static_cast<int32_t>(rng() % 300);
    const int32_t h = 1 + static_cast<int32_t>(rng() % 60);
    PackedPage page = BlankPage(w, h, 0).page;
    const unsigned density = rng() % 100;
    for (uint8_t& byte : page.bits)
      for (int k = 0; k < 8; ++k)
        if (rng() % 100 < density) byte = static_cast<uint8_t>(byte | (1u << k));
    // As the marks choose it (12.5 px over 13 to 18), or anywhere in (0.5, 1).
    const double factor = trial % 3 == 0 ? 12.5 / (13 + rng() % 6) : 0.5 + (1 + rng() % 99998) / 200000.0;
    PackedPage ours, theirs;
    // Every third trial uses one of six factors from 12.5 / 18 = 0.694 to 12.5 / 13 = 0.962. The
    // others run from 0.500005 to 0.99999, so neither a plain halving nor an unchanged page is
    // ever asked for.
    const bool reduced = ReducePage(page, factor, ours);
    Pix* pix = ToPix(page);
    ASSERT_NE(pix, nullptr);
    // Leptonica takes the factor in single precision while ReducePage gets the double. The sizes
    // and pixels must still agree, so any rounding of the factor has to come out the same on both
    // sides.
    Pix* grey = pixScaleToGray(pix, static_cast<l_float32>(factor));
    // Leptonica turns greys below the threshold into ink. White is 255, so a threshold of 200
    // keeps pixels that are only partly covered and thin strokes survive.
    Pix* small = grey != nullptr ? pixThresholdToBinary(grey, 200) : nullptr;
    const bool leptonica = small != nullptr && FromPix(small, theirs);
    pixDestroy(&small);
    pixDestroy(&grey);
    pixDestroy(&pix);
    ASSERT_EQ(reduced, leptonica) << w << "x" << h << " by " << factor;
    if (!reduced) continue;
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    ASSERT_EQ(ours.bits, theirs.bits) << w << "x" << h << " by " << factor;
  }
}

TEST(Scale, MappedBoxesContainTheirSourceInk) {
  std::mt19937 rng(3);
  // Neither side divides evenly by 2 or 4, so a strip at the right and bottom has no reduced
  // pixel: 301 halves to 150 and leaves column 300 over.
  DecodedPage d = BlankPage(301, 203, 0);
  std::bernoulli_distribution ink(0.2);
  for (int32_t y = 0; y < d.page.height; ++y)
    for (int32_t x = 0; x < d.page.width; ++x)
      if (ink(rng))
        d.page.bits[static_cast<size_t>(y) * d.page.bytesPerRow + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  for (double factor : {0.5, 0.25}) {
    PackedPage reduced;
    ASSERT_TRUE(ReducePage(d.page, factor, reduced));
    const int scale = static_cast<int>(1 / factor);
    for (int trial = 0; trial < 200; ++trial) {
      const int32_t l = static_cast<int32_t>(rng() % reduced.width), t = static_cast<int32_t>(rng() % reduced.height);
      // The remainder is taken over the space right of l, so the box is never empty and never
      // leaves the page: with width 150 and l = 149, r can only be 150.
      const int32_t r = l + 1 + static_cast<int32_t>(rng() % (reduced.width - l));
      const int32_t b = t + 1 + static_cast<int32_t>(rng() % (reduced.height - t));
      const Block mapped = MapBack(Block{l, t, r, b, false}, factor, d.page.width, d.page.height);
      ASSERT_TRUE(mapped.left >= 0 && mapped.top >= 0 && mapped.right <= d.page.width &&
                  mapped.bottom <= d.page.height);
      // Every original ink pixel whose reduced pixel lies in the box lies in the mapped box.
      for (int32_t y = 0; y < d.page.height; ++y)
        for (int32_t x = 0; x < d.page.width; ++x) {
          if (!Ink(d.page, x, y)) continue;
          // Integer division finds the reduced pixel that covers a source pixel: at factor 0.25,
          // columns 4 to 7 all fall in reduced column 1.
          const int32_t rx = x / scale, ry = y / scale;
          if (rx < l || rx >= r || ry < t || ry >= b) continue;
          ASSERT_TRUE(x >= mapped.left && x < mapped.right && y >= mapped.top && y < mapped.bottom)
              << factor << " pixel " << x << "," << y;
        }
    }
    // And the reduction kept that ink: a reduced pixel is ink when any of its source pixels is.
    for (int32_t y = 0; y + scale <= d.page.height; ++y) {
      // Stopping a full cell short of the edge keeps x / scale inside the reduced page. At scale
      // 2, x = 300 would ask for column 150 of a page 150 wide.
      for (int32_t x = 0; x + scale <= d.page.width; ++x) {
        if (Ink(d.page, x, y)) {
          ASSERT_TRUE(Ink(reduced, x / scale, y / scale)) << factor;
        }
      }
    }
  }
}

TEST(Formats, EscapingAndEdges) {
  EXPECT_EQ(XmlEscape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d&apos;");
  EXPECT_EQ(JsonString("a\"b\\c\n"), "\"a\\\"b\\\\c\\u000a\"");
  PageResult p;
  p.image = "x&y.png";
  p.width = 100;
  p.height = 50;
  // The block excludes its right and bottom edges, and each format states that differently. PAGE
  // points name the last pixels inside, 39 and 24; ALTO gives the size, 30 by 20; hOCR keeps the
  // excluded edges, 40 and 25.
  p.blocks = {Block{10, 5, 40, 25, false}};
  const std::string page = ToPageXml(p);
  EXPECT_NE(page.find("imageFilename=\"x&amp;y.png\""), std::string::npos);
  EXPECT_NE(page.find("points=\"10,5 39,5 39,24 10,24\""), std::string::npos);
  EXPECT_NE(ToAlto({p}).find("HPOS=\"10\" VPOS=\"5\" WIDTH=\"30\" HEIGHT=\"20\""), std::string::npos);
  EXPECT_NE(ToHocr({p}).find("bbox 10 5 40 25"), std::string::npos);
}

TEST(StructurePage, OptionsFollowTheScaleRequest) {
  struct Case {
    const char* scale;
    int resolution;
    float factor;
    int32_t hint;
  };
  for (const Case& c : std::vector<Case>{
           {"auto", 300, 0.0f, 300}, {"none", 300, 1.0f, 300}, {"0.5", 0, 0.5f, 0}, {"auto", -5, 0.0f, 0}}) {
    ScaleRequest request;
    ASSERT_TRUE(ParseScale(c.scale, request)) << c.scale;
    // Factor 0 leaves the choice of scale to the library, which then needs the resolution as a
    // hint. A negative resolution is passed on as 0, the same as none.
    const InkLayoutStructureOptions o = StructureOptions(request, c.resolution);
    EXPECT_EQ(o.scale, c.factor) << c.scale;
    EXPECT_EQ(o.resolution, c.hint) << c.scale;
    EXPECT_EQ(o.forceResolution, 0);
    for (int32_t r : o.reserved) EXPECT_EQ(r, 0);
  }
}

TEST(StructurePage, RegionsFromTheFlatArrays) {
  const InkLayoutLine lines[] = {{{10, 10, 90, 20}, 0, 8}, {{10, 25, 90, 35}, 0, 8}, {{110, 10, 190, 20}, 2, 9}};
  // Given out of reading order, with a figure between the text regions.
  const InkLayoutRegion regions[] = {
      {{110, 10, 190, 20}, INKLAYOUT_REGION_TEXT, 2, 1, 1},
      {{0, 50, 100, 90}, INKLAYOUT_REGION_FIGURE, 0, 0, -1},
      {{10, 10, 90, 35}, INKLAYOUT_REGION_TEXT, 0, 2, 0},
      {{5, 5, 6, 6}, 42, 0, 0, 7},  // a kind this tool does not know: noise, out of the order
  };
  // Regions with a place in the reading order come first, sorted by it, so the third one given
  // becomes r[0] and the first becomes r[1]. The figure and the unknown kind follow.
  const std::vector<Region> r = RegionsOf(regions, 4, lines, 3);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].order, 0);
  EXPECT_EQ(r[0].box.bottom, 35);
  ASSERT_EQ(r[0].lines.size(), 2u);
  EXPECT_EQ(r[0].lines[1].box.top, 25);
  EXPECT_EQ(r[0].lines[1].height, 8);
  EXPECT_EQ(r[1].order, 1);
  ASSERT_EQ(r[1].lines.size(), 1u);
  EXPECT_EQ(r[1].lines[0].height, 9);
  EXPECT_EQ(r[2].kind, RegionKind::Figure);
  EXPECT_TRUE(r[2].lines.empty());
  EXPECT_EQ(r[3].kind, RegionKind::Noise);
  // The order of 7 it was given is dropped along with its unknown kind.
  EXPECT_EQ(r[3].order, -1);
}

TEST(StructurePage, LineRangesOutsideTheArrayGiveNoLines) {
  const InkLayoutLine lines[] = {{{0, 0, 10, 10}, 0, 5}, {{0, 20, 10, 30}, 0, 5}};
  struct Case {
    int32_t first, count;
    size_t expected;
  };
  for (const Case& c : std::vector<Case>{{0, 2, 2},
                                         {1, 1, 1},
                                         {1, 2, 0},
                                         {-1, 1, 0},
                                         {0, -1, 0},
                                         {2, 0, 0},
                                         {INT32_MAX, INT32_MAX, 0},
                                         {1, INT32_MAX, 0}}) {
    const InkLayoutRegion region{{0, 0, 10, 30}, INKLAYOUT_REGION_TEXT, c.first, c.count, 0};
    const std::vector<Region> r = RegionsOf(&region, 1, lines, 2);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].lines.size(), c.expected) << c.first << " " << c.count;
  }
  // A null array gives nothing whatever its count claims. With null lines the region itself is
  // still returned, only without lines.
  EXPECT_TRUE(RegionsOf(nullptr, 3, lines, 2).empty());
  const InkLayoutRegion region{{0, 0, 10, 30}, INKLAYOUT_REGION_TEXT, 0, 1, 0};
  EXPECT_TRUE(RegionsOf(&region, 1, nullptr, 5)[0].lines.empty());
}

TEST(StructurePage, AnalyzedPageCarriesTheStructure) {
  Options options;
  options.layout = Options::Layout::Structure;
  // Analyze keeps a pointer to the decoded page instead of a copy, so the page must be a named
  // object that outlives the result.
  const DecodedPage blank = BlankPage(64, 32, 300);
  // The context may be null here: with no rules and no stages asked for, Analyze creates none of
  // its own.
  const Analyzed a = Analyze(options, "blank.pbm", 2, blank, nullptr);
  EXPECT_EQ(a.result.analysis, Analysis::Structure);
  EXPECT_EQ(a.result.code, INKLAYOUT_OK);
  // The index counts from zero and is carried through unchanged.
  EXPECT_EQ(a.result.pageIndex, 2);
  EXPECT_EQ(a.result.width, 64);
  EXPECT_TRUE(a.result.blocks.empty());
  EXPECT_EQ(a.result.found, static_cast<int32_t>(a.result.regions.size()));
  EXPECT_NE(Render(Format::Json, {a.result}).find("\"schema\":\"inklayout/2\""), std::string::npos);
  // Classic and region analyses are untouched by the structure layout.
  options.layout = Options::Layout::Classic;
  EXPECT_EQ(Analyze(options, "blank.pbm", 0, blank, nullptr).result.analysis, Analysis::Classic);
  options.layout = Options::Layout::Structure;
  // The region option wins over the layout, even when the layout asks for structure.
  options.region = true;
  EXPECT_EQ(Analyze(options, "blank.pbm", 0, blank, nullptr).result.analysis, Analysis::Region);
  // An empty page is refused by the library and reported, not crashed on.
  const DecodedPage empty = BlankPage(0, 0, 0);
  options.region = false;
  const Analyzed e = Analyze(options, "empty.pbm", 0, empty, nullptr);
  EXPECT_EQ(e.result.code, INKLAYOUT_BAD_ARGUMENT);
  EXPECT_TRUE(e.result.regions.empty());
}

TEST(StructurePage, StreamedHeadFollowsTheOptions) {
  Options options;
  options.layout = Options::Layout::Structure;
  const DocumentHead one = HeadFor(options, {"scan.tif"});
  EXPECT_TRUE(one.structure);
  EXPECT_EQ(one.source, "scan.tif");
  // With several inputs no single name can stand for the document, so the source stays empty.
  EXPECT_EQ(HeadFor(options, {"a.png", "b.png"}).source, "");
  options.region = true;
  EXPECT_FALSE(HeadFor(options, {"a.png"}).structure);
  options.region = false;
  options.layout = Options::Layout::Classic;
  EXPECT_FALSE(HeadFor(options, {"a.png"}).structure);
  // The head agrees with the pages it heads: the same TSV header as Render gives.
  PageResult page;
  page.image = "scan.tif";
  page.analysis = Analysis::Structure;
  options.layout = Options::Layout::Structure;
  // The page has no regions, so Render produces nothing beyond the header and the two strings can
  // be compared whole.
  EXPECT_EQ(DocumentBegin(Format::Tsv, false, HeadFor(options, {"scan.tif"})), Render(Format::Tsv, {page}));
}

// Every input the batch finishes is told with what became of it, page by page, whichever way
// the batch runs (one input on this thread, several on workers).
TEST(Batch, EachInputFinishedHasItsOutcome) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("inklayout-batch-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string good = (folder / "good.pbm").string(), bad = (folder / "bad.pbm").string();
  {
    // The enclosing block closes this stream, and so flushes it, before any batch reads the file.
    std::ofstream page(good, std::ios::binary);
    page << "P4\n16 8\n";
    // Each row is two bytes. 0x3c sets the middle four bits, so rows 2 to 5 hold two 4x4 marks, at
    // columns 2 to 5 and 10 to 13. The blank rows need a sized string, because a literal of zero
    // bytes would end at its first one and write nothing.
    for (int row = 0; row < 8; ++row) page << (row > 1 && row < 6 ? "\x3c\x3c" : std::string(2, '\0'));
    std::ofstream(bad, std::ios::binary) << "P4\n-3 x\n";
  }
  const int messages = open((folder / "messages").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(messages, 0);
  for (int jobs : {1, 2}) {
    Options options;
    // Each job count writes to its own folder, so the file check at the end cannot be met by
    // output from the earlier round.
    options.outputDir = (folder / ("out" + std::to_string(jobs))).string();
    options.quiet = true;
    options.jobs = jobs;
    std::vector<InputOutcome> seen;
    Batch batch;
    batch.messages = messages;
    // The outcomes are collected without a lock, so this relies on the callback never running on
    // two threads at once.
    batch.onInput = [&](const InputOutcome& input) { seen.push_back(input); };
    batch.arguments = {good};
    EXPECT_EQ(RunBatch(options, batch), kExitOk);
    batch.arguments = {good, bad};
    batch.several = true;
    // One unreadable input decides the exit code, though the good one beside it is still written.
    EXPECT_EQ(RunBatch(options, batch), kExitUnreadable);
    // The list spans both runs: one outcome from the first and two from the second. The checks by
    // index also need outcomes in the order of the arguments, even with two jobs.
    ASSERT_EQ(seen.size(), 3u) << jobs;
    for (size_t i : {0, 1}) {
      EXPECT_EQ(seen[i].path, good);
      ASSERT_EQ(seen[i].pages.size(), 1u);
      // Page numbers count from one here, unlike the zero-based pageIndex of an analysis.
      EXPECT_EQ(seen[i].pages[0].number, 1);
      EXPECT_EQ(seen[i].pages[0].status, PageStatus::Written);
      EXPECT_EQ(PagesWritten(seen[i]), 1u);
      EXPECT_TRUE(seen[i].error.empty());
    }
    EXPECT_EQ(seen[2].path, bad);
    // The header cannot be read, so there is no page to report and the failure is told in the
    // input's own error.
    EXPECT_TRUE(seen[2].pages.empty());
    EXPECT_NE(seen[2].error, "");
    // The output name keeps the input's extension and adds the format's.
    EXPECT_TRUE(fs::exists(fs::path(options.outputDir) / "good.pbm.json"));
  }
  // The batches write to this descriptor but the test owns it, so it is closed only after the last
  // run.
  close(messages);
  fs::remove_all(folder);
}
