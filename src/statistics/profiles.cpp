// Projection profiles and row peaks. Components of text-like size add a tent-shaped weight
// across their rows and columns, so the row profile peaks at the centre rows of text lines.
// The profile with fewer strong entries is scaled up to the other, both are smoothed with a
// three-point median, and the peaks of the row profile become the row segments.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/doc_analysis.h"
#include "statistics/add_weights.h"
#include "statistics/peaks.h"

namespace inklayout {
namespace {

double TentWeight(int32_t n, int32_t t) {
  return 1.0 - static_cast<double>(std::llabs(int64_t{n} - 2 * int64_t{t})) / static_cast<double>(n);
}

// The tent weights of the short lengths that most components have, each length worked out once
// per analysis: a division per weight would otherwise cost more than adding it.
class TentWeights {
 public:
  static constexpr int32_t kCachedBelow = 64;

  const double* For(int32_t n) {
    double* weights = weights_ + n * (n - 1) / 2;
    if (!ready_[n]) {
      for (int32_t t = 0; t < n; ++t) weights[t] = TentWeight(n, t);
      ready_[n] = true;
    }
    return weights;
  }

 private:
  double weights_[kCachedBelow * (kCachedBelow - 1) / 2];
  bool ready_[kCachedBelow] = {};
};

// Adds the tent 1 - |n - 2t| / n for t = 0 .. n - 1 to profile[start ..]: 0 at the first entry,
// 1 in the middle.
void AddTent(float* profile, int32_t start, int32_t n, TentWeights& tents, WeightAdder addWeights) {
  float* entries = profile + start;
  if (n > 0 && n < TentWeights::kCachedBelow) return addWeights(entries, tents.For(n), n);
  for (int32_t t = 0; t < n; ++t) entries[t] = static_cast<float>(static_cast<double>(entries[t]) + TentWeight(n, t));
}

int32_t CountAboveOne(const float* profile, int32_t length) {
  int32_t count = 0;
  for (int32_t k = 0; k < length; ++k) count += profile[k] > 1.0f ? 1 : 0;
  return count;
}

void Scale(float* profile, int32_t length, int32_t numerator, int32_t denominator) {
  for (int32_t k = 0; k < length; ++k) {
    profile[k] = static_cast<float>(static_cast<double>(profile[k]) * numerator / denominator);
  }
}

// Interior entries become the median of their truncated neighbourhood; the ends stay as they are.
// Each entry is truncated once, and the medians are taken without a branch.
void SmoothByMedian(float* profile, int32_t length, int32_t* truncated) {
  if (length < 3) return;
  for (int32_t k = 0; k < length; ++k) truncated[k] = TruncateToInt32(profile[k]);
  for (int32_t k = 1; k <= length - 2; ++k) {
    profile[k] = static_cast<float>(MedianOfThree(truncated[k - 1], truncated[k], truncated[k + 1]));
  }
}

}  // namespace

int32_t MedianOfThree(int32_t a, int32_t b, int32_t c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

void CDocAnalysis::BuildProfiles() {
  const size_t rows = static_cast<size_t>(imageHeight > 0 ? imageHeight : 0);
  const size_t columns = static_cast<size_t>(imageWidth > 0 ? imageWidth : 0);
  if (!rowProfile.Allocate(rows) || !columnProfile.Allocate(columns)) {
    allocationFailed = true;
    return;
  }
  std::memset(rowProfile.get(), 0, sizeof(float) * rows);
  std::memset(columnProfile.get(), 0, sizeof(float) * columns);

  // Class by class in table order, and within a class in list order: the float sums depend
  // on the order in which the weights are added.
  TentWeights tents;
  const WeightAdder addWeights = ChosenWeightAdder();
  for (int32_t k = 0; k < heightClassCount; ++k) {
    const HeightClass& cls = heightClasses[k];
    if (cls.memberCount < 2 || cls.meanHeight < 10 || cls.meanHeight > 40) continue;
    for (const ConnComp& c : components) {
      if (c.heightClass != k) continue;
      AddTent(rowProfile.get(), c.top, Height(c), tents, addWeights);
      AddTent(columnProfile.get(), c.left, Width(c), tents, addWeights);
    }
  }

  const int32_t columnCount = CountAboveOne(columnProfile.get(), imageWidth);
  const int32_t rowCount = CountAboveOne(rowProfile.get(), imageHeight);
  if (columnCount == 0 || rowCount == 0) return;

  const int32_t larger = columnCount > rowCount ? columnCount : rowCount;
  Scale(columnProfile.get(), imageWidth, larger, columnCount);
  Scale(rowProfile.get(), imageHeight, larger, rowCount);

  OwnedArray<int32_t> scratch;
  if (!scratch.Allocate(rows > columns ? rows : columns)) {
    allocationFailed = true;
    return;
  }
  SmoothByMedian(columnProfile.get(), imageWidth, scratch.get());
  SmoothByMedian(rowProfile.get(), imageHeight, scratch.get());
}

void CDocAnalysis::CutSegments(const float* p, RecordList<ProfileSegment>& list, int32_t n) {
  ForEachProfilePeak(p, n, [&](int32_t peak) {
    if (Append(list, ProfileSegment{peak}) < 0) allocationFailed = true;
  });
}

}  // namespace inklayout
