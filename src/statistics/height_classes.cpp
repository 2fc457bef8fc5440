// Height classes: component heights clustered in one pass, with a tolerance that grows with the
// class's mean; classes sorted tallest first; the most populated class of body-text height
// (mean 15 to 45) gives the reference height.
#include <algorithm>
#include <cstdlib>

#include "engine/doc_analysis.h"

namespace inklayout {

void BuildHeightClasses(ConnCompList& components, HeightClass* classes, int32_t& classCount) {
  for (int32_t k = 0; k < kHeightClassTableSize; ++k) classes[k] = HeightClass{0, 0.0f, 0};

  // Each class's truncated mean, which a join seldom changes. It is rewritten only when it does
  // change, so the next component's search need not wait for the division that updates a mean.
  int32_t truncatedMean[kHeightClassTableSize];

  components[0].heightClass = 0;
  classes[0] = HeightClass{0, static_cast<float>(Height(components[0])), 1};
  truncatedMean[0] = TruncateToInt32(classes[0].meanHeight);
  classCount = 1;

  for (int32_t i = 1; i < components.count; ++i) {
    ConnComp& c = components[i];
    const int64_t h = Height(c);

    int32_t nearest = 0;
    int64_t nearestDistance = std::llabs(h - truncatedMean[0]);
    for (int32_t k = 1; k < classCount; ++k) {
      const int64_t distance = std::llabs(h - truncatedMean[k]);
      if (distance < nearestDistance) {
        nearest = k;
        nearestDistance = distance;
      }
    }

    // The tolerance is a quarter of the mean, clamped to 10 .. 30. Distances are whole numbers,
    // so only its floor counts, and the floor of a quarter of a mean (heights are positive) is a
    // quarter of its truncation, rounded down.
    const int32_t tolerance = std::min(std::max(truncatedMean[nearest] / 4, 10), 30);

    // The table is full at 20 classes: a component that would open a 21st joins its nearest.
    if (nearestDistance <= tolerance || classCount == kHeightClassTableSize) {
      HeightClass& joined = classes[nearest];
      const double n = joined.memberCount;
      joined.meanHeight =
          static_cast<float>((static_cast<double>(h) + static_cast<double>(joined.meanHeight) * n) / (n + 1));
      ++joined.memberCount;
      c.heightClass = nearest;
      const int32_t truncated = TruncateToInt32(joined.meanHeight);
      if (truncated != truncatedMean[nearest]) truncatedMean[nearest] = truncated;
    } else {
      classes[classCount] = HeightClass{classCount, static_cast<float>(h), 1};
      truncatedMean[classCount] = TruncateToInt32(classes[classCount].meanHeight);
      c.heightClass = classCount;
      ++classCount;
    }
  }

  if (classCount == 1) return;

  // Tallest first; a stable insertion sort keeps classes of equal mean in creation order.
  for (int32_t k = 1; k < classCount; ++k) {
    const HeightClass moving = classes[k];
    int32_t m = k;
    while (m > 0 && classes[m - 1].meanHeight < moving.meanHeight) {
      classes[m] = classes[m - 1];
      --m;
    }
    classes[m] = moving;
  }

  int32_t positionOfClass[kHeightClassTableSize];
  for (int32_t k = 0; k < classCount; ++k) positionOfClass[classes[k].classId] = k;
  for (ConnComp& c : components) c.heightClass = positionOfClass[c.heightClass];
}

void CDocAnalysis::ChooseReferenceHeight() {
  referenceClass = 0;
  int32_t bestCount = 0;
  for (int32_t k = 0; k < heightClassCount; ++k) {
    const HeightClass& cls = heightClasses[k];
    if (cls.meanHeight >= 15 && cls.meanHeight <= 45 && cls.memberCount > bestCount) {
      referenceClass = k;
      bestCount = cls.memberCount;
    }
  }
  referenceHeight = TruncateToInt32(heightClasses[referenceClass].meanHeight);
}

}  // namespace inklayout
