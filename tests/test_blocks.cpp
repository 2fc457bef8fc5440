#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"

using namespace inklayout;
using namespace inklayout_test;

namespace {

// An engine whose table holds the given blocks, each made of one solid member.
struct Table {
  SizeBound bound{0};
  CDocAnalysis engine{bound};

  explicit Table(const std::vector<Rect>& rects, int32_t referenceHeight = 23, std::vector<int32_t> peaks = {}) {
    for (const Rect& r : rects) {
      TextBlock& b = engine.blocks[engine.blockCount++];
      AddMember(engine, engine.blockCount - 1, SolidComponent(r.left, r.top, r.right, r.bottom));
      SetBlockRect(b, r);
      b.meanHeight = static_cast<float>(r.bottom - r.top);
    }
    engine.referenceHeight = referenceHeight;
    for (int32_t p : peaks) Append(engine.rowSegments, ProfileSegment{p});
  }
  std::vector<Rect> Rects() const {
    std::vector<Rect> out;
    for (int32_t i = 0; i < engine.blockCount; ++i) out.push_back(RectOf(engine.blocks[i]));
    return out;
  }
  int32_t Assemble() { return engine.AssembleBlocks(); }
  void ExpectCleanTail() const {
    EXPECT_TRUE(MemberChainsWhole(engine));
    for (int32_t i = engine.blockCount; i < kBlockTableSize; ++i) ASSERT_EQ(engine.blocks[i].memberCount, 0) << i;
  }
};

bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(BlockEditing, MergeSortsMembersAndWidens) {
  Table t({Rect{50, 0, 60, 20}, Rect{0, 0, 10, 20}, Rect{100, 0, 110, 20}});
  t.engine.blocks[0].meanGap = 7.0f;
  t.engine.MergeBlocks(0, 1);
  EXPECT_EQ(t.engine.blockCount, 2);
  const TextBlock& b = t.engine.blocks[0];
  EXPECT_EQ(b.memberCount, 2);
  const std::vector<ConnComp> members = MembersOf(t.engine, 0);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].left, 0);  // sorted by left edge
  EXPECT_EQ(members[1].left, 50);
  EXPECT_TRUE(RectOf(b) == (Rect{0, 0, 60, 20}));
  EXPECT_EQ(b.meanGap, 7.0f);
  EXPECT_EQ(t.engine.blocks[1].left, 100);
  t.ExpectCleanTail();
}

namespace {

// Block 0 gets members at the `target` lefts and block 1 at the `source` lefts, tagged 0, 1, ...
// (as pixel counts) in that order; block 1 is merged into block 0. Returns the tags in member order.
std::vector<int32_t> MergedTags(const std::vector<int32_t>& target, const std::vector<int32_t>& source) {
  Table t({});
  int32_t tag = 0;
  for (int32_t b = 0; b < 2; ++b) {
    t.engine.blockCount = b + 1;
    for (int32_t left : b == 0 ? target : source) {
      ConnComp m = SolidComponent(left, 0, left + 1, 1);
      m.pixelCount = tag++;
      AddMember(t.engine, b, m);
    }
  }
  t.engine.MergeBlocks(0, 1);
  std::vector<int32_t> tags;
  for (const ConnComp& m : MembersOf(t.engine, 0)) tags.push_back(m.pixelCount);
  EXPECT_EQ(t.engine.blocks[0].memberCount, static_cast<int32_t>(target.size() + source.size()));
  t.ExpectCleanTail();
  return tags;
}

}  // namespace

TEST(BlockEditing, MergeIsAStableSortOfBothLists) {
  // Members run in order of left edge, as line building leaves them; equal lefts keep target
  // before source. Side by side either way, interleaved, and empty.
  struct Case {
    std::vector<int32_t> target, source, expected;  // lefts; expected as tags
  };
  const std::vector<Case> cases = {
      {{1, 2}, {2, 3}, {0, 1, 2, 3}}, {{5, 6}, {1, 4}, {2, 3, 0, 1}},
      {{5, 6}, {1, 5}, {2, 0, 3, 1}}, {{0, 5, 5, 9}, {5, 5, 7}, {0, 1, 2, 4, 5, 6, 3}},
      {{3}, {1, 3, 3}, {1, 0, 2, 3}}, {{2, 2}, {}, {0, 1}},
      {{}, {2, 4}, {0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(MergedTags(c.target, c.source), c.expected);

  // Against a stable sort of the joined lists.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<int32_t> target(rng() % 12), source(rng() % 12);
    for (int32_t& left : target) left = static_cast<int32_t>(rng() % 6);
    for (int32_t& left : source) left = static_cast<int32_t>(rng() % 6 + (trial % 3 == 0 ? 6 : 0));
    std::sort(target.begin(), target.end());
    std::sort(source.begin(), source.end());
    if (trial % 5 == 0) std::swap(target, source);
    std::vector<int32_t> lefts = target;
    lefts.insert(lefts.end(), source.begin(), source.end());
    std::vector<int32_t> expected(lefts.size());
    for (size_t k = 0; k < expected.size(); ++k) expected[k] = static_cast<int32_t>(k);
    std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) { return lefts[a] < lefts[b]; });
    ASSERT_EQ(MergedTags(target, source), expected) << "trial " << trial;
  }
}

TEST(BlockEditing, RemoveKeepsOrderAndOwnsNothingBehind) {
  std::vector<Rect> rects;
  for (int i = 0; i < kBlockTableSize; ++i) rects.push_back(Rect{0, i * 10, 5, i * 10 + 5});
  Table t(rects);
  t.engine.RemoveBlock(200);
  EXPECT_EQ(t.engine.blockCount, 499);
  EXPECT_EQ(t.engine.blocks[200].top, 2010);
  t.engine.MergeBlocks(0, 498);
  EXPECT_EQ(t.engine.blockCount, 498);
  t.engine.RemoveBlock(497);  // the last live block
  EXPECT_EQ(t.engine.blockCount, 497);
  t.ExpectCleanTail();
}

TEST(BlockAssembly, SideBySideFragments) {
  // Heights 20 and 22, 10 pixels apart: joined by rule (a); 15 apart: not.
  EXPECT_EQ(Table({Rect{0, 0, 50, 20}, Rect{60, 0, 110, 22}}).Assemble(), 1);
  EXPECT_EQ(Table({Rect{0, 0, 50, 20}, Rect{65, 0, 115, 22}}).Assemble(), 2);
  // Rule (c): heights 20 and 30 differ by more than a third, but both areas exceed 500.
  EXPECT_EQ(Table({Rect{0, 0, 50, 20}, Rect{60, 0, 110, 30}}).Assemble(), 1);
}

TEST(BlockAssembly, RulesHoldAnywhereOnTheIntegerPlane) {
  // The same pairs as above, far off any page: left of column 0 and near the largest column.
  for (const int32_t dx : {-1000000, 2000000000}) {
    EXPECT_EQ(Table({Rect{dx, 0, dx + 50, 20}, Rect{dx + 60, 0, dx + 110, 22}}).Assemble(), 1) << dx;
    EXPECT_EQ(Table({Rect{dx, 0, dx + 50, 20}, Rect{dx + 65, 0, dx + 115, 22}}).Assemble(), 2) << dx;
    EXPECT_EQ(Table({Rect{dx, 0, dx + 50, 20}, Rect{dx + 60, 0, dx + 110, 30}}).Assemble(), 1) << dx;
  }
  // Edges almost 2^32 apart are not close, though their 32-bit difference wraps round to -14.
  EXPECT_EQ(Table({Rect{2147483597, 0, 2147483647, 20}, Rect{-2147483635, 0, -2147483585, 20}}).Assemble(), 2);
}

TEST(BlockAssembly, NestedColumnsAreJoinedOnlyByOverlap) {
  // Edge distance 90 both ways: step 2 never joins; step 4 does when the union is low enough.
  EXPECT_EQ(Table({Rect{10, 0, 90, 20}, Rect{0, 2, 100, 22}}).Assemble(), 1);
  Table tall({Rect{10, 0, 90, 40}, Rect{0, 2, 100, 42}}, 23, {21});
  EXPECT_EQ(tall.Assemble(), 2);
}

TEST(BlockAssembly, OverlapJoiningHeights) {
  // Union 32, heights 28 and 30: joined. Union 33: not. Heights 20 and 24, union 29: not.
  EXPECT_EQ(Table({Rect{0, 0, 100, 28}, Rect{200, 2, 260, 32}, Rect{50, 2, 150, 32}}).Assemble(), 2);
  Table high({Rect{0, 0, 100, 30}, Rect{50, 1, 150, 33}}, 23, {16});
  EXPECT_EQ(high.Assemble(), 2);
  Table low({Rect{0, 0, 100, 20}, Rect{50, 5, 150, 29}}, 23, {12});
  EXPECT_EQ(low.Assemble(), 2);
}

TEST(BlockAssembly, FilterBoundaries) {
  struct Case {
    Rect rect;
    std::vector<int32_t> peaks;
    int32_t kept;
  };
  const std::vector<Case> cases = {
      {Rect{0, 0, 100, 14}, {}, 1},    // 14 high: kept outright
      {Rect{0, 0, 100, 36}, {}, 1},    // 36 high: kept outright
      {Rect{0, 0, 100, 13}, {6}, 0},   // 13 high: min side below 15
      {Rect{0, 0, 100, 37}, {}, 0},    // 37 high: no row peak
      {Rect{0, 0, 100, 37}, {18}, 1},  // 37 high near a peak
      {Rect{0, 0, 100, 37}, {34}, 0},  // centre 18, the peak 16 rows away: removed
      {Rect{0, 0, 20, 40}, {20}, 1},   // W/H exactly 0.5 passes test (d)
      {Rect{0, 0, 19, 40}, {20}, 0},   // W/H below 0.5
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Table t({cases[i].rect}, 23, cases[i].peaks);
    EXPECT_EQ(t.Assemble(), cases[i].kept) << "case " << i;
  }
  // Centre 18: a peak 15 rows away keeps the block, 16 rows away does not.
  EXPECT_EQ(Table({Rect{0, 0, 100, 37}}, 23, {33}).Assemble(), 1);
  EXPECT_EQ(Table({Rect{0, 0, 100, 37}}, 23, {2}).Assemble(), 0);
  EXPECT_EQ(Table({Rect{0, 0, 100, 37}}, 23, {3}).Assemble(), 1);
}

TEST(BlockAssembly, LowInkIsDropped) {
  Table t({Rect{0, 0, 100, 40}}, 23, {20});
  t.engine.components[t.engine.blocks[0].firstMember].pixelCount = 679;  // density 0.16975
  EXPECT_EQ(t.Assemble(), 0);
  Table u({Rect{0, 0, 100, 40}}, 23, {20});
  u.engine.components[u.engine.blocks[0].firstMember].pixelCount = 680;  // density 0.17
  EXPECT_EQ(u.Assemble(), 1);
}

TEST(BlockAssembly, ReferenceHeightBecomes23) {
  Table t({}, 40);
  EXPECT_EQ(t.Assemble(), 0);
  EXPECT_EQ(t.engine.referenceHeight, 23);
}
