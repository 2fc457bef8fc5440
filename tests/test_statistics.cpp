#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "fixtures.h"
#include "lines/overlap.h"
#include "statistics/add_weights.h"

using namespace inklayout;
using namespace inklayout_test;

namespace {

ConnCompList ListOfHeights(const std::vector<int32_t>& heights) {
  ConnCompList list;
  int32_t x = 0;
  for (int32_t h : heights) {
    ConnComp c{};
    c.left = x;
    c.right = x + 5;
    c.top = 0;
    c.bottom = h;
    c.status = Kept;
    Append(list, c);
    x += 10;
  }
  return list;
}

struct Classes {
  HeightClass table[kHeightClassTableSize];
  int32_t count = 0;
  std::vector<int32_t> labels;
};

Classes Cluster(const std::vector<int32_t>& heights) {
  ConnCompList list = ListOfHeights(heights);
  Classes out;
  BuildHeightClasses(list, out.table, out.count);
  for (const ConnComp& c : list) out.labels.push_back(c.heightClass);
  Release(list);
  return out;
}

}  // namespace

TEST(HeightClasses, ClusteringExamples) {
  const Classes one = Cluster({20, 29, 31});
  ASSERT_EQ(one.count, 1);
  EXPECT_EQ(one.table[0].memberCount, 3);
  EXPECT_EQ(one.table[0].meanHeight, static_cast<float>((31 + static_cast<double>(24.5f) * 2) / 3));

  const Classes two = Cluster({20, 31});
  ASSERT_EQ(two.count, 2);
  EXPECT_EQ(two.table[0].meanHeight, 31.0f);  // tallest first
  EXPECT_EQ(two.labels, (std::vector<int32_t>{1, 0}));

  // Tolerance: a class of mean 200 accepts 30 (not 50), a class of 48 accepts 12.
  EXPECT_EQ(Cluster({200, 230}).count, 1);
  EXPECT_EQ(Cluster({200, 231}).count, 2);
  EXPECT_EQ(Cluster({48, 60}).count, 1);
  EXPECT_EQ(Cluster({48, 61}).count, 2);
  // Mean 47.5: distances count from 47, and only the floor of 11.875 counts as tolerance.
  EXPECT_EQ(Cluster({47, 48, 58}).count, 1);
  EXPECT_EQ(Cluster({47, 48, 59}).count, 2);
  // The join of 30 moves the mean from 20 to 25, which the next component is measured from.
  EXPECT_EQ(Cluster({20, 30, 35}).count, 1);
  EXPECT_EQ(Cluster({20, 30, 36}).count, 2);
}

TEST(HeightClasses, ReferenceIsTheFullestBodyTextClass) {
  std::vector<int32_t> heights;
  for (int i = 0; i < 40; ++i) heights.push_back(50);
  for (int i = 0; i < 12; ++i) heights.push_back(30);
  for (int i = 0; i < 12; ++i) heights.push_back(15);
  SizeBound bound{0};
  CDocAnalysis engine(bound);
  engine.components = ListOfHeights(heights);
  BuildHeightClasses(engine.components, engine.heightClasses, engine.heightClassCount);
  engine.ChooseReferenceHeight();
  EXPECT_EQ(engine.referenceClass, 1);
  EXPECT_EQ(engine.referenceHeight, 30);

  CDocAnalysis outside(bound);
  outside.components = ListOfHeights({60, 60, 100});
  BuildHeightClasses(outside.components, outside.heightClasses, outside.heightClassCount);
  outside.ChooseReferenceHeight();
  EXPECT_EQ(outside.referenceClass, 0);
  EXPECT_EQ(outside.referenceHeight, 100);
}

TEST(HeightClasses, NeverMoreThanTwenty) {
  // Heights 10, 21, 32, ... are each beyond the tolerance of the last: 25 would-be classes.
  std::vector<int32_t> heights;
  for (int i = 0; i < 25; ++i) heights.push_back(10 + 31 * i);
  const Classes c = Cluster(heights);
  EXPECT_EQ(c.count, kHeightClassTableSize);
  int32_t members = 0;
  for (int32_t k = 0; k < c.count; ++k) members += c.table[k].memberCount;
  EXPECT_EQ(members, 25);
  for (int32_t k = 1; k < c.count; ++k) EXPECT_GE(c.table[k - 1].meanHeight, c.table[k].meanHeight);
}

TEST(OverlapRatios, Examples) {
  EXPECT_EQ(VerticalOverlapRatio(Rect{0, 10, 5, 30}, Rect{0, 20, 5, 25}), 1.0);
  EXPECT_EQ(VerticalOverlapRatio(Rect{0, 10, 5, 30}, Rect{0, 30, 5, 40}), 0.0);
  EXPECT_EQ(VerticalOverlapRatio(Rect{0, 0, 5, 10}, Rect{0, 3, 5, 23}), 0.7);
  EXPECT_EQ(AreaOverlapRatio(Rect{5, 5, 15, 15}, Rect{0, 0, 20, 20}), 1.0);
  EXPECT_EQ(AreaOverlapRatio(Rect{0, 0, 10, 10}, Rect{5, 0, 15, 10}), 0.5);
  EXPECT_EQ(AreaOverlapRatio(Rect{0, 0, 10, 10}, Rect{10, 0, 15, 10}), 0.0);  // touching
  EXPECT_EQ(AreaOverlapRatio(Rect{0, 0, 0, 10}, Rect{0, 0, 15, 10}), 0.0);    // zero area
  EXPECT_EQ(HorizontalOverlapRatio(Rect{0, 0, 10, 5}, Rect{0, 100, 10, 105}), 1.0);
  // Symmetric.
  EXPECT_EQ(VerticalOverlapRatio(Rect{0, 3, 5, 23}, Rect{0, 0, 5, 10}), 0.7);
  // Areas beyond 32 bits do not overflow.
  EXPECT_EQ(AreaOverlapRatio(Rect{0, 0, 100000, 100000}, Rect{0, 0, 100000, 50000}), 1.0);
}

// The division-free threshold tests must answer exactly as the ratio in double would, at the
// threshold itself, next to it, for empty or inverted extents and for extents of any size.
TEST(OverlapRatios, ThresholdTestsAgreeWithTheDivision) {
  const RatioThreshold thresholds[] = {SingleThreshold(0.7f), SingleThreshold(0.8f), {7, 10, 0.7}, {4, 5, 0.8}};
  std::mt19937 rng(5);
  auto extent = [&](int32_t& start, int32_t& end) {
    const int scale = static_cast<int>(rng() % 4);
    const int64_t span = scale == 0 ? 40 : scale == 1 ? 5000 : scale == 2 ? (int64_t{1} << 30) : INT32_MAX;
    start = static_cast<int32_t>(rng() % span);
    end = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, start + static_cast<int64_t>(rng() % span)) -
                               (rng() % 8 == 0 ? rng() % 50 : 0));
  };
  for (int n = 0; n < 200000; ++n) {
    int32_t a0, a1, b0, b1;
    extent(a0, a1);
    if (n % 2 == 0) {
      // Near-threshold pairs: b inside a's rows with an overlap of about 0.7 or 0.8 of it.
      const int64_t h = std::max<int64_t>(1, int64_t{a1} - a0);
      b0 =
          static_cast<int32_t>(a1 - (h * (7 + static_cast<int64_t>(rng() % 2)) / 10) - static_cast<int32_t>(rng() % 3));
      b1 = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{a1} + h));
    } else {
      extent(b0, b1);
    }
    for (const RatioThreshold& t : thresholds) {
      ASSERT_EQ(ExtentOverlapExceeds(a0, a1, b0, b1, t), ExtentOverlapRatio(a0, a1, b0, b1) > t.value)
          << a0 << " " << a1 << " " << b0 << " " << b1 << " " << t.value;
    }
    const Rect ra{b0 / 2, a0, b1 / 2, a1};
    const Rect rb{a0 / 2, b0, a1 / 2, b1};
    ASSERT_EQ(AreaOverlapExceeds(ra, rb, 2, 5), AreaOverlapRatio(ra, rb) > 0.4) << n;
  }
  EXPECT_TRUE(ExtentOverlapExceeds(0, 10, 3, 13, SingleThreshold(0.7f)));          // 0.7 exceeds 0.7f
  EXPECT_FALSE(ExtentOverlapExceeds(0, 10, 3, 13, RatioThreshold{7, 10, 0.7}));    // exactly 0.7
  EXPECT_FALSE(AreaOverlapExceeds(Rect{0, 0, 10, 10}, Rect{6, 0, 16, 10}, 2, 5));  // exactly 0.4
  EXPECT_TRUE(AreaOverlapExceeds(Rect{0, 0, 10, 10}, Rect{5, 0, 15, 10}, 2, 5));
  EXPECT_FALSE(AreaOverlapExceeds(Rect{10, 0, 0, 10}, Rect{0, 0, 15, 10}, 2, 5));  // inverted
}

namespace {

struct Profiles {
  std::vector<float> rows, columns;
  std::vector<int32_t> peaks;
};

Profiles ProfilesOf(const std::vector<ConnComp>& boxes, int32_t width, int32_t height) {
  SizeBound bound{0};
  CDocAnalysis engine(bound);
  engine.imageWidth = width;
  engine.imageHeight = height;
  for (const ConnComp& c : boxes) Append(engine.components, c);
  engine.RunStage(Stage::HeightClasses);
  engine.RunStage(Stage::Profiles);
  Profiles p;
  p.rows.assign(engine.rowProfile.get(), engine.rowProfile.get() + height);
  p.columns.assign(engine.columnProfile.get(), engine.columnProfile.get() + width);
  for (const ProfileSegment& s : engine.rowSegments) p.peaks.push_back(s.peak);
  return p;
}

std::vector<int32_t> Peaks(const std::vector<float>& profile) {
  SizeBound bound{0};
  CDocAnalysis engine(bound);
  engine.CutSegments(profile.data(), engine.rowSegments, static_cast<int32_t>(profile.size()));
  std::vector<int32_t> out;
  for (const ProfileSegment& s : engine.rowSegments) out.push_back(s.peak);
  return out;
}

}  // namespace

TEST(Profiles, OnlyTextSizedClassesCount) {
  // A single component: its class has one member, so nothing is added.
  const Profiles single = ProfilesOf({SolidComponent(0, 0, 20, 20)}, 40, 40);
  for (float v : single.rows) EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(single.peaks.empty());
  // Height 50 lies outside [10, 40].
  const Profiles tall = ProfilesOf({SolidComponent(0, 0, 5, 50), SolidComponent(10, 0, 15, 50)}, 20, 60);
  for (float v : tall.rows) EXPECT_EQ(v, 0.0f);
}

TEST(Profiles, TentWeightsBeforeNormalisation) {
  // Two 4-high components of 10 members' class... heights 4 are below 10: use 10-high ones and
  // check the tent of height 10 on rows and of width 3 on columns. No entry exceeds 1, so the
  // profiles keep their accumulated values.
  const Profiles p = ProfilesOf({SolidComponent(0, 0, 3, 10), SolidComponent(10, 20, 13, 30)}, 20, 40);
  for (int t = 0; t < 10; ++t) {
    const double weight = 1.0 - std::abs(10 - 2 * t) / 10.0;
    EXPECT_EQ(p.rows[static_cast<size_t>(t)], static_cast<float>(weight)) << t;
  }
  EXPECT_EQ(p.columns[0], 0.0f);
  EXPECT_EQ(p.columns[1], static_cast<float>(1.0 - 1.0 / 3.0));
  EXPECT_EQ(p.columns[2], static_cast<float>(1.0 - 1.0 / 3.0));
}

TEST(Profiles, RowPeakOfALineOfComponents) {
  // Twelve 20x20 components on one band: rows 10..29 get 12 tents each. No column entry
  // exceeds 1, so nothing is normalised or smoothed. The last rise is at row 20, so the mark
  // is 21 and the first fall is at 21: the peak is row 21 (12 x 0.9 > 10).
  std::vector<ConnComp> boxes;
  for (int i = 0; i < 12; ++i) boxes.push_back(SolidComponent(i * 25, 10, i * 25 + 20, 30));
  const Profiles p = ProfilesOf(boxes, 300, 40);
  EXPECT_EQ(p.rows[20], 12.0f);
  EXPECT_EQ(p.peaks, (std::vector<int32_t>{21}));
}

TEST(Profiles, NormalisationScalesTheSparserProfile) {
  // Two 20-high columns of 40x20 components stacked: rows and columns both exceed 1 somewhere.
  std::vector<ConnComp> boxes;
  for (int i = 0; i < 4; ++i) {
    boxes.push_back(SolidComponent(0, i * 20, 40, i * 20 + 20));
    boxes.push_back(SolidComponent(10, i * 20, 50, i * 20 + 20));
  }
  const Profiles p = ProfilesOf(boxes, 60, 80);
  // Recompute the expected values by the rules: sums, counts, scaling, then median smoothing.
  std::vector<float> rows(80, 0.0f), columns(60, 0.0f);
  for (const ConnComp& c : boxes) {
    for (int t = 0; t < 20; ++t)
      rows[c.top + t] = static_cast<float>(rows[c.top + t] + (1.0 - std::abs(20 - 2 * t) / 20.0));
    for (int t = 0; t < 40; ++t)
      columns[c.left + t] = static_cast<float>(columns[c.left + t] + (1.0 - std::abs(40 - 2 * t) / 40.0));
  }
  int rowCount = 0, columnCount = 0;
  for (float v : rows) rowCount += v > 1.0f;
  for (float v : columns) columnCount += v > 1.0f;
  ASSERT_GT(rowCount, 0);
  ASSERT_GT(columnCount, 0);
  const int m = std::max(rowCount, columnCount);
  for (float& v : rows) v = static_cast<float>(static_cast<double>(v) * m / rowCount);
  for (float& v : columns) v = static_cast<float>(static_cast<double>(v) * m / columnCount);
  auto smooth = [](std::vector<float> v) {
    const std::vector<float> copy = v;
    for (size_t k = 1; k + 1 < v.size(); ++k)
      v[k] = static_cast<float>(MedianOfThree(static_cast<int32_t>(copy[k - 1]), static_cast<int32_t>(copy[k]),
                                              static_cast<int32_t>(copy[k + 1])));
    return v;
  };
  EXPECT_EQ(p.rows, smooth(rows));
  EXPECT_EQ(p.columns, smooth(columns));
}

TEST(Profiles, MedianOfThree) {
  EXPECT_EQ(MedianOfThree(3, 9, 4), 4);
  EXPECT_EQ(MedianOfThree(9, 4, 5), 5);
  EXPECT_EQ(MedianOfThree(1, 1, 2), 1);
  EXPECT_EQ(MedianOfThree(-3, 7, 7), 7);
}

TEST(Profiles, BothWeightAddersRoundAlike) {
  // Sums that round differently in float and double, tents of every cached length at any
  // alignment, and entries just past the tent that must stay untouched.
  const WeightAdder wide = WideWeightAdder();
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 2000; ++trial) {
    const int32_t n = static_cast<int32_t>(rng() % 70);
    const int32_t offset = static_cast<int32_t>(rng() % 16);
    std::vector<double> weights(static_cast<size_t>(n));
    for (double& w : weights) w = unit(rng);
    std::vector<float> start(static_cast<size_t>(n + offset + 16));
    for (float& e : start) e = static_cast<float>(trial % 3 == 0 ? unit(rng) * 1e7 : unit(rng) * 40);
    std::vector<float> expected = start;
    for (int32_t t = 0; t < n; ++t) {
      expected[offset + t] = static_cast<float>(static_cast<double>(expected[offset + t]) + weights[t]);
    }
    for (const WeightAdder add : {WeightAdder{AddWeightsPortable}, wide}) {
      if (add == nullptr) continue;
      std::vector<float> entries = start;
      add(entries.data() + offset, weights.data(), n);
      ASSERT_EQ(std::memcmp(entries.data(), expected.data(), sizeof(float) * entries.size()), 0)
          << "trial " << trial << (add == wide ? " wide" : "");
    }
  }
  if (wide == nullptr) GTEST_SKIP() << "this processor has no wide adder; the portable one was checked";
}

TEST(RowPeaks, Examples) {
  EXPECT_EQ(Peaks({0, 0, 20, 20, 20, 0, 0}), (std::vector<int32_t>{3}));
  EXPECT_EQ(Peaks({0, 20, 20, 0, 0, 20, 20, 0}), (std::vector<int32_t>{2, 6}));
  EXPECT_TRUE(Peaks({0, 5, 30, 5, 0}).empty());
  EXPECT_TRUE(Peaks({0, 10, 10, 0}).empty());
  EXPECT_TRUE(Peaks({50, 0}).empty());
  EXPECT_TRUE(Peaks({}).empty());
}
