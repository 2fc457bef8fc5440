#include <gtest/gtest.h>

#include "fixtures.h"

using namespace inklayout;
using namespace inklayout_test;

namespace {

// Runs line building over the given components with a chosen reference height and class.
struct Lines {
  SizeBound bound{0};
  CDocAnalysis engine{bound};

  Lines(const std::vector<ConnComp>& glyphs, int32_t referenceHeight, int32_t referenceClass = 0, int32_t mode = 0) {
    for (const ConnComp& c : glyphs) Append(engine.components, c);
    engine.referenceHeight = referenceHeight;
    engine.referenceClass = referenceClass;
    engine.mode = mode;
    engine.RunStage(Stage::Lines);
  }
  int32_t count() const { return engine.blockCount; }
  const TextBlock& line(int i) const { return engine.blocks[i]; }
};

}  // namespace

TEST(LineBuilding, RuleTwoThenRuleOne) {
  const Lines lines({SolidComponent(0, 0, 10, 20), SolidComponent(20, 0, 30, 20), SolidComponent(41, 0, 51, 20)}, 20);
  ASSERT_EQ(lines.count(), 1);
  EXPECT_EQ(lines.line(0).memberCount, 3);
  EXPECT_EQ(lines.line(0).meanGap, 10.5f);
  EXPECT_EQ(lines.line(0).meanHeight, 20.0f);
  const std::vector<ConnComp> members = MembersOf(lines.engine, 0);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].gapBefore, 0);
  EXPECT_EQ(members[1].gapBefore, 10);
  EXPECT_EQ(members[2].gapBefore, 11);
  EXPECT_EQ(RectOf(lines.line(0)).right, 51);
}

TEST(LineBuilding, SortsByLeftFirst) {
  const Lines lines({SolidComponent(41, 0, 51, 20), SolidComponent(0, 0, 10, 20), SolidComponent(20, 0, 30, 20)}, 20);
  ASSERT_EQ(lines.count(), 1);
  const std::vector<ConnComp> members = MembersOf(lines.engine, 0);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].left, 0);
  EXPECT_EQ(members[2].left, 41);
}

TEST(LineBuilding, SinglePrecisionThresholds) {
  // Overlap 7/10 passes the candidate test (0.7f lies below 0.7): the 61-high component then
  // fails its join test and starts a line; at 6/10 it has no candidate and is too tall for one.
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 10), SolidComponent(15, 3, 25, 64)}, 20).count(), 2);
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 10), SolidComponent(15, 4, 25, 65)}, 20).count(), 1);
  // Far from the body-text class, C joins only when v > 0.8f: 4/5 is not enough.
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 10), SolidComponent(15, 2, 25, 12, 5)}, 20).count(), 2);
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 10), SolidComponent(15, 1, 25, 11, 5)}, 20).count(), 1);
  // Rule 3 (close, small, well inside the line's rows) needs an overlap above 9/10, in double
  // precision: exactly 9/10 leaves C to start a line, 10/11 joins.
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 20), SolidComponent(15, 11, 25, 21)}, 20).count(), 2);
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 20), SolidComponent(15, 10, 25, 21)}, 20).count(), 1);
}

TEST(LineBuilding, DensityAndHeightLimits) {
  ConnComp sparse = SolidComponent(0, 0, 20, 20);
  sparse.pixelCount = 20;  // density exactly 0.05: treated
  EXPECT_EQ(Lines({sparse}, 20).count(), 1);
  sparse.pixelCount = 19;
  EXPECT_EQ(Lines({sparse}, 20).count(), 0);
  // Without a candidate line: height 60 = 3 x 20 starts a line, 61 does not.
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 60)}, 20).count(), 1);
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 61)}, 20).count(), 0);
  // A component of height 5 or less: it starts a line when it has no candidate, and is in no
  // line when it fails the join test.
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 5)}, 20).count(), 1);
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 5), SolidComponent(100, 0, 110, 5)}, 20).count(), 1);
}

TEST(LineBuilding, TallConfirmation) {
  // 30 pixels right of a one-member line of the same height, nothing after it: joins.
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 20), SolidComponent(40, 0, 50, 20)}, 20).count(), 1);
  // The line already has two members: a new line.
  EXPECT_EQ(
      Lines({SolidComponent(0, 0, 10, 20), SolidComponent(20, 0, 30, 20), SolidComponent(60, 0, 70, 20)}, 20).count(),
      2);
  // With a component after it spaced alike and of the line's height: joins.
  EXPECT_EQ(Lines({SolidComponent(0, 0, 10, 20), SolidComponent(20, 0, 30, 20), SolidComponent(60, 0, 70, 20),
                   SolidComponent(100, 0, 110, 20)},
                  20)
                .line(0)
                .memberCount,
            2);
}

TEST(LineBuilding, CrowdingStartsANewLine) {
  // A line below-right whose box the grown line would cover: C does not join.
  const Lines lines({SolidComponent(0, 0, 10, 20), SolidComponent(12, 4, 40, 40), SolidComponent(20, 0, 30, 20)}, 20);
  EXPECT_EQ(lines.count(), 3);
}

TEST(LineBuilding, FullTable) {
  std::vector<ConnComp> glyphs;
  for (int i = 0; i < 501; ++i) glyphs.push_back(SolidComponent(0, i * 30, 10, i * 30 + 20));
  // With the table full a component still joins a line: each chain holds exactly its members.
  glyphs.push_back(SolidComponent(20, 0, 30, 20));
  const Lines lines(glyphs, 20);
  EXPECT_EQ(lines.count(), kBlockTableSize);
  EXPECT_EQ(lines.line(499).top, 499 * 30);
  ASSERT_EQ(lines.line(0).memberCount, 2);
  EXPECT_TRUE(MemberChainsWhole(lines.engine));
  const std::vector<ConnComp> first = MembersOf(lines.engine, 0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].left, 20);
  EXPECT_EQ(first[1].gapBefore, 10);
  for (int i = 1; i < kBlockTableSize; ++i) ASSERT_EQ(lines.line(i).memberCount, 1);
  EXPECT_EQ(MembersOf(lines.engine, kBlockTableSize - 1)[0].top, 499 * 30);
}

TEST(LineBuilding, ModeFourLines) {
  const Lines lines({SolidComponent(0, 0, 4, 4), SolidComponent(10, 0, 15, 1), SolidComponent(20, 0, 21, 5)}, 20, 0, 4);
  ASSERT_EQ(lines.count(), 2);
  EXPECT_EQ(lines.line(0).left, 10);
  EXPECT_EQ(lines.line(1).left, 20);
  EXPECT_TRUE(MemberChainsWhole(lines.engine));
  EXPECT_EQ(MembersOf(lines.engine, 1)[0].left, 20);
}
