// The analysis driver: the fixed order of the stages, the one early stop, and the branches on
// the mode. It decides nothing about the image itself. The stages run one at a time through
// RunStage, so that benchmarks and tests can stop after any of them without re-encoding the
// order.
#include "engine/doc_analysis.h"

namespace inklayout {
namespace {

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

void CDocAnalysis::AnalyzePage(BitImage image, Rect rectangle, int32_t width, int32_t height) {
  BeginAnalysis(image, rectangle, width, height);
  for (Stage stage : kStageOrder) {
    if (!RunStage(stage)) return;
  }
}

void CDocAnalysis::BeginAnalysis(BitImage image, Rect rectangle, int32_t width, int32_t height) {
  imageHeight = height;
  imageWidth = width;
  // Only pixels inside the image are ever read, whatever rectangle the caller asked for.
  rectangle.left = Clamp(rectangle.left, 0, width);
  rectangle.right = Clamp(rectangle.right, 0, width);
  rectangle.top = Clamp(rectangle.top, 0, height);
  rectangle.bottom = Clamp(rectangle.bottom, 0, height);
  image_ = image;
  rectangle_ = rectangle;
}

bool CDocAnalysis::RunStage(Stage stage) {
  switch (stage) {
    case Stage::Extract:
      ExtractComponents(rectangle_, image_, components);
      break;
    case Stage::MergeNearby:
      if (mode == 4) MergeNearbyComponents(components);
      break;
    case Stage::HeightClasses:
      BuildHeightClasses(components, heightClasses, heightClassCount);
      ChooseReferenceHeight();
      break;
    case Stage::Profiles:
      BuildProfiles();
      if (!allocationFailed) CutSegments(rowProfile.get(), rowSegments, imageHeight);
      break;
    case Stage::Lines:
      blockCount = 0;
      vertical = 0;
      ResetBlockTable();
      if (mode == 4) {
        BuildComponentLines();
      } else {
        BuildLines();
      }
      break;
    case Stage::Blocks:
      if (mode != 4) AssembleBlocks();
      horizontalLineCount = 0;
      verticalLineCount = 0;
      break;
  }
  if (allocationFailed) {
    ReleaseResults();
    return false;
  }
  // No component, or every merged one grown too tall: the statistics need at least one.
  if ((stage == Stage::Extract || stage == Stage::MergeNearby) && components.count == 0) return false;
  return true;
}

void CDocAnalysis::FormLinesAndBlocks() {
  if (RunStage(Stage::Lines)) RunStage(Stage::Blocks);
}

}  // namespace inklayout
