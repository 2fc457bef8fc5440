#include <gtest/gtest.h>

#include "components/find_runs.h"
#include "fixtures.h"
#include "reference_extract.h"

using namespace inklayout;
using namespace inklayout_test;

namespace {

Rect Whole(const Page& p) { return Rect{0, 0, p.width, p.height}; }

// A start bound that keeps every small test component: limit 4 * 100 / 3 = 133 rows.
constexpr int32_t kRoomy = 100;

}  // namespace

TEST(Extraction, ShortRunsAndSpecks) {
  struct Case {
    const char* name;
    std::vector<std::string> art;
    std::vector<Component> expected;
  };
  const std::vector<Case> cases = {
      {"isolated pixel", {"......", "..#...", "......"}, {}},
      {"isolated run of 3", {"......", ".###..", "......"}, {}},
      {"run of 4 is a speck", {"......", ".####.", "......"}, {}},
      {"4x5 box stays", {"####", "####", "####", "####", "####"}, {{0, 0, 4, 5, 20}}},
      {"19x1 box goes", {"###################"}, {}},
      {"diagonal contact", {"##########..........", "..........##########"}, {{0, 0, 20, 2, 20}}},
      {"short run continued below", {"..##....", ".#####..", ".#####..", ".#####..", ".#####.."}, {{1, 0, 6, 5, 22}}},
  };
  for (const Case& c : cases) {
    const Page page = FromArt(c.art);
    EXPECT_EQ(Extract(page, Whole(page), kRoomy), c.expected) << c.name;
  }
}

TEST(Extraction, UShapeKeepsTheEarlierArm) {
  const Page page = FromArt({
      "##....##",
      "##....##",
      "##....##",
      "##....##",
      "########",
  });
  // The left arm is created first and survives with the union box and all pixels.
  EXPECT_EQ(Extract(page, Whole(page), kRoomy), (std::vector<Component>{{0, 0, 8, 5, 24}}));
}

TEST(Extraction, RewriteStartsAtTheMergeColumn) {
  // Merging at the column just right of a run must relabel that column too, or the run that
  // starts one column further right joins the merged-away component.
  std::vector<std::string> art;
  for (int i = 0; i < 6; ++i) {
    art.push_back("####..####");
    art.push_back(".#####.###");
  }
  const Page page = FromArt(art);
  int32_t ink = 0;
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x) ink += page.Get(x, y);
  const std::vector<Component> found = Extract(page, Whole(page), kRoomy);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Component{0, 0, 10, 12, ink}));
}

TEST(Extraction, RectangleEdges) {
  const Page page = FromArt({
      "##########..",
      "##########..",
      "##########..",
  });
  // A run reaching the rectangle's right edge ends the row; ink outside is ignored.
  EXPECT_EQ(Extract(page, Rect{2, 0, 9, 3}, kRoomy), (std::vector<Component>{{2, 0, 9, 3, 21}}));
  // An inverted rectangle is corrected to an empty one.
  Rect inverted{8, 0, 2, 3};
  EXPECT_TRUE(Extract(page, inverted, kRoomy).empty());
}

TEST(Extraction, PaddingBitsAreNotInk) {
  Page page(13, 6);
  page.Fill(0, 0, 5, 6);
  page.SetPaddingBits();
  LayoutRect region{0, 0, 13, 6};
  const AutoLayoutResult r = RunAutoLayout(page, 4, nullptr, region);
  ASSERT_EQ(r.found, 1);
  EXPECT_EQ(r.blocks[0].right, 5);
  // A region hanging over the right edge reads no padding either.
  const AutoLayoutResult over = RunAutoLayout(page, 4, nullptr, LayoutRect{-5, -5, 100, 100});
  ASSERT_EQ(over.found, 1);
  EXPECT_EQ(over.blocks[0].right, 5);
}

TEST(Extraction, EqualsTheColumnByColumnScan) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 400; ++trial) {
    const int32_t w = 1 + static_cast<int32_t>(rng() % (trial % 4 == 0 ? 700 : 150));  // several words
    const int32_t h = 1 + static_cast<int32_t>(rng() % 60);
    const double density = std::vector<double>{0.05, 0.2, 0.45, 0.6, 0.85}[rng() % 5];
    Page page = RandomPage(rng, w, h, density);
    // Some solid blocks too, so that sizes reach the histogram's peaks.
    for (int g = 0; g < 6; ++g) {
      const int32_t x = static_cast<int32_t>(rng() % w), y = static_cast<int32_t>(rng() % h);
      page.Fill(x, y, std::min(w, x + 3 + static_cast<int32_t>(rng() % 30)),
                std::min(h, y + 3 + static_cast<int32_t>(rng() % 30)));
    }
    if (rng() % 2) page.SetPaddingBits();
    Rect r{static_cast<int32_t>(rng() % w), static_cast<int32_t>(rng() % h), static_cast<int32_t>(rng() % (w + 1)),
           static_cast<int32_t>(rng() % (h + 1))};
    if (rng() % 3 == 0) r = Whole(page);
    const int32_t start = static_cast<int32_t>(rng() % 60);
    int32_t referenceBound = start;
    // The reference reads only inside [0, width), like the clamped scan.
    const std::vector<Component> expected = ReferenceExtract(page, r, referenceBound);
    int32_t bound = 0;
    EXPECT_EQ(Extract(page, r, start, &bound), expected) << "trial " << trial;
    EXPECT_EQ(bound, referenceBound) << "trial " << trial;
  }
}

// Every run finder against the pixels one by one, on rows stored in exactly as many bytes as
// they need (so a read past the end shows under the sanitizers), with windows ending anywhere
// and rows dense enough to give more than 16 transitions in a word.
TEST(RunFinding, EveryFinderGivesTheRunsPixelByPixel) {
  const RunFinder byByte = ByteRunFinder();
  const RunFinder wide = WideRunFinder();
  const auto name = [&](RunFinder f) { return f == wide ? " wide" : f == byByte ? " by byte" : " portable"; };
  std::mt19937 rng(2027);
  for (int trial = 0; trial < 3000; ++trial) {
    const int32_t bytes = 1 + static_cast<int32_t>(rng() % (trial % 5 == 0 ? 300 : 40));
    std::vector<uint8_t> row(static_cast<size_t>(bytes));
    const int kind = static_cast<int>(rng() % 4);
    for (uint8_t& b : row) {
      if (kind == 0) b = static_cast<uint8_t>(rng());
      if (kind == 1) b = rng() % 4 == 0 ? static_cast<uint8_t>(rng()) : 0;
      if (kind == 2) b = rng() % 2 ? 0xFF : 0;
      if (kind == 3) b = rng() % 8 ? 0x55 : 0xAA;  // 8 transitions a byte
    }
    const int32_t columns = 8 * bytes;
    int32_t left = static_cast<int32_t>(rng() % (columns + 1));
    int32_t right = static_cast<int32_t>(rng() % (columns + 1));
    if (left > right) std::swap(left, right);
    if (trial % 4 == 0) left = 0;
    if (trial % 3 == 0) right = columns - static_cast<int32_t>(rng() % 8);
    if (right < left) right = left;

    std::vector<int32_t> expected;
    for (int32_t x = left; x < right; ++x) {
      const bool ink = (row[x >> 3] >> (7 - (x & 7))) & 1;
      const bool before = x > left && ((row[(x - 1) >> 3] >> (7 - ((x - 1) & 7))) & 1);
      if (ink != before) expected.push_back(x);
    }
    if (expected.size() % 2 == 1) expected.push_back(right);

    const size_t room = static_cast<size_t>(right - left) + 2 + kEdgeSlack;
    for (const RunFinder find : {RunFinder{FindRunsPortable}, byByte, wide}) {
      if (find == nullptr) continue;
      std::vector<int32_t> edges(room, -1);
      const int32_t runs = find(row.data(), left, right, bytes, edges.data());
      ASSERT_EQ(2 * static_cast<size_t>(runs), expected.size()) << "trial " << trial << name(find);
      edges.resize(expected.size());
      ASSERT_EQ(edges, expected) << "trial " << trial << name(find);
    }
  }
  if (byByte == nullptr && wide == nullptr)
    GTEST_SKIP() << "this processor has no vector run finder; the portable one was checked";
}

TEST(SizeLimit, BlankAnalysesStepTowards29) {
  const Page blank(40, 40);
  int32_t bound = 0;
  std::vector<int32_t> seen;
  for (int i = 0; i < 4; ++i) {
    Extract(blank, Whole(blank), bound, &bound);
    seen.push_back(bound);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 29, 29}));
  Extract(blank, Whole(blank), 19, &bound);
  EXPECT_EQ(bound, 29);
}

TEST(SizeLimit, HeightLimitIsFourThirds) {
  // Bound 30 -> limit 40: a component 40 high is kept, 41 high is dropped.
  SizeBound bound{0};
  CDocAnalysis engine(bound);
  engine.sizeLimit = 30;
  ConnComp c{};
  c.bottom = 40;
  c.right = 1;
  engine.ClassifyBySize(c);
  EXPECT_EQ(c.status, Kept);
  c.bottom = 41;
  engine.ClassifyBySize(c);
  EXPECT_EQ(c.status, Tall);
}

TEST(SizeLimit, LastPeakOfTheHistogram) {
  // Twenty 20x20 squares and three 30x30: the histogram has peaks at 20 and 30; the last one
  // counts, and the most frequent size is 20: bound min(30 + 10, 20 + 30) = 40.
  std::vector<Rect> glyphs;
  for (int i = 0; i < 20; ++i) glyphs.push_back(Rect{i * 25, 0, i * 25 + 20, 20});
  for (int i = 0; i < 3; ++i) glyphs.push_back(Rect{i * 40, 40, i * 40 + 30, 70});
  const Page page = GlyphPage(520, 80, glyphs);
  int32_t bound = 0;
  const std::vector<Component> found = Extract(page, Whole(page), 0, &bound);
  EXPECT_EQ(bound, 40);
  EXPECT_EQ(found.size(), 23u);  // limit 53 keeps the 30-high squares
  // Carried over from a bound of 5, the peak still decides: the previous value only matters
  // when there is no peak.
  Extract(page, Whole(page), 5, &bound);
  EXPECT_EQ(bound, 40);
}

namespace {

std::vector<Component> Merge(std::vector<ConnComp> boxes, int32_t sizeLimit = 100) {
  SizeBound bound{0};
  CDocAnalysis engine(bound);
  engine.sizeLimit = sizeLimit;
  for (const ConnComp& c : boxes) Append(engine.components, c);
  engine.MergeNearbyComponents(engine.components);
  return ComponentsOf(engine.components);
}

}  // namespace

TEST(ProximityMerge, DistanceOfCentres) {
  // Centres (5, 5) and (8, 9): distance exactly 5, merged.
  EXPECT_EQ(Merge({SolidComponent(0, 0, 10, 10), SolidComponent(3, 4, 13, 14)}).size(), 1u);
  // Centres (5, 5) and (6, 10): distance sqrt(26), not merged.
  EXPECT_EQ(Merge({SolidComponent(0, 0, 10, 10), SolidComponent(1, 5, 11, 15)}).size(), 2u);
  // One component is left as it is.
  EXPECT_EQ(Merge({SolidComponent(0, 0, 3, 7)}), (std::vector<Component>{{0, 0, 3, 7, 21}}));
  // A component starting at i's bottom is never compared, nor anything after it.
  EXPECT_EQ(Merge({SolidComponent(0, 0, 10, 4), SolidComponent(0, 4, 10, 8)}).size(), 2u);
}

TEST(ProximityMerge, MergedNeighbourIsSkippedUntilTheNextPass) {
  // One row of boxes 10 high, in list order A, B, C, D (centre columns 25, 29, 31, 23).
  //   A  ....................##########......   cols 20-30
  //   B  ........................##########..   cols 24-34: within 4 of A, joins it (A+B: 20-34, centre 27)
  //   C  ..........................##########   cols 26-36: within 4 of A+B, but it moved into B's
  //                                              place and is passed over in this pass
  //   D  ..........##########################   cols 10-36: within 4 of A+B, joins (A+B+D: 10-36, centre 23)
  // In the next pass C (31) is 8 from A+B+D (23): it stays. Comparing C right after B's merge
  // would have merged everything into one box.
  const std::vector<Component> merged = Merge({SolidComponent(20, 0, 30, 10), SolidComponent(24, 0, 34, 10),
                                               SolidComponent(26, 0, 36, 10), SolidComponent(10, 0, 36, 10)});
  EXPECT_EQ(merged, (std::vector<Component>{{10, 0, 36, 10, 460}, {26, 0, 36, 10, 100}}));
}

TEST(ProximityMerge, ComponentsMadeTallAreDroppedAtTheEnd) {
  // Limit 4 * 9 / 3 = 12: the merged box is 14 high, so it leaves the list, with its parts.
  EXPECT_TRUE(Merge({SolidComponent(0, 0, 10, 10), SolidComponent(0, 4, 10, 14)}, 9).empty());
  // A tall component still absorbs neighbours before it is dropped.
  EXPECT_EQ(Merge({SolidComponent(0, 0, 10, 10), SolidComponent(0, 4, 10, 14), SolidComponent(30, 0, 40, 5)}, 9),
            (std::vector<Component>{{30, 0, 40, 5, 50}}));
}

TEST(ProximityMerge, CentresTruncate) {
  // left 0, right 3: centre column 1; left 6, right 7: centre column 6; distance 5.
  EXPECT_EQ(Merge({SolidComponent(0, 0, 3, 10), SolidComponent(6, 0, 7, 10)}).size(), 1u);
}

namespace {

// The merge as first described: a merged-away component leaves the list at once, and the
// inner index then passes over the component that moved into its place.
std::vector<Component> EagerMerge(std::vector<ConnComp> list, int32_t sizeLimit) {
  const int32_t limit = 4 * sizeLimit / 3;
  bool changed;
  do {
    changed = false;
    for (size_t i = 0; i < list.size(); ++i) {
      for (size_t j = i + 1; j < list.size(); ++j) {
        if (list[j].top >= list[i].bottom) break;
        const int32_t dy = (list[j].top + list[j].bottom) / 2 - (list[i].top + list[i].bottom) / 2;
        const int32_t dx = (list[i].left + list[i].right) / 2 - (list[j].left + list[j].right) / 2;
        if (dy * dy + dx * dx > 25) continue;
        ConnComp& a = list[i];
        a.left = std::min(a.left, list[j].left);
        a.top = std::min(a.top, list[j].top);
        a.right = std::max(a.right, list[j].right);
        a.bottom = std::max(a.bottom, list[j].bottom);
        a.pixelCount += list[j].pixelCount;
        a.status = a.bottom - a.top > limit ? Tall : Kept;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
        changed = true;
      }
    }
  } while (changed);
  std::vector<Component> out;
  for (const ConnComp& c : list)
    if (c.status != Tall) out.push_back({c.left, c.top, c.right, c.bottom, c.pixelCount});
  return out;
}

}  // namespace

TEST(ProximityMerge, EqualsMergingWithImmediateRemoval) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 600; ++trial) {
    std::vector<ConnComp> list;
    int32_t top = 0;
    // Small lists packed into few columns merge a lot; long wide ones spread over many strips.
    const bool wide = trial % 2 == 1;
    const int n = 1 + static_cast<int>(rng() % (wide ? 400 : 60));
    for (int k = 0; k < n; ++k) {
      top += static_cast<int32_t>(rng() % (wide ? 2 : 4));  // ordered by top, as extraction leaves them
      // A quarter of the lists also reach left of column 0, which no page gives but nothing forbids.
      const int32_t left = static_cast<int32_t>(rng() % (wide ? 300 : 40)) - (trial % 4 == 3 ? 150 : 0);
      list.push_back(SolidComponent(left, top, left + 1 + static_cast<int32_t>(rng() % 8),
                                    top + 1 + static_cast<int32_t>(rng() % 10)));
    }
    const int32_t sizeLimit = 4 + static_cast<int32_t>(rng() % 20);
    EXPECT_EQ(Merge(list, sizeLimit), EagerMerge(list, sizeLimit)) << "trial " << trial;
  }
}
