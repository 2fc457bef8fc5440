// Height classes: component heights clustered in one pass, with a tolerance that grows with the
// class's mean; classes sorted tallest first; the most populated class of body-text height
// (mean 15 to 45) gives the reference height.
#include <cstdlib>

#include "engine/doc_analysis.h"

namespace inklayout {

void BuildHeightClasses(ConnCompList& components, HeightClass* classes, int32_t& classCount) {
  for (int32_t k = 0; k < kHeightClassTableSize; ++k) classes[k] = HeightClass{0, 0.0f, 0};

  components[0].heightClass = 0;
  classes[0] = HeightClass{0, static_cast<float>(Height(components[0])), 1};
  classCount = 1;

  for (int32_t i = 1; i < components.count; ++i) {
    ConnComp& c = components[i];
    const int64_t h = Height(c);

    int32_t nearest = 0;
    int64_t nearestDistance = std::llabs(h - TruncateToInt32(classes[0].meanHeight));
    for (int32_t k = 1; k < classCount; ++k) {
      const int64_t distance = std::llabs(h - TruncateToInt32(classes[k].meanHeight));
      if (distance < nearestDistance) {
        nearest = k;
        nearestDistance = distance;
      }
    }

    double tolerance = static_cast<double>(classes[nearest].meanHeight) * 0.25;
    if (tolerance < 10) tolerance = 10;
    if (tolerance > 30) tolerance = 30;

    // The table is full at 20 classes: a component that would open a 21st joins its nearest.
    if (nearestDistance <= tolerance || classCount == kHeightClassTableSize) {
      HeightClass& joined = classes[nearest];
      const double n = joined.memberCount;
      joined.meanHeight =
          static_cast<float>((static_cast<double>(h) + static_cast<double>(joined.meanHeight) * n) / (n + 1));
      ++joined.memberCount;
      c.heightClass = nearest;
    } else {
      classes[classCount] = HeightClass{classCount, static_cast<float>(h), 1};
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
