// The analysis driver: the fixed order of the stages, the one early stop, and the branches on
// the mode. It decides nothing about the image itself.
#include "engine/doc_analysis.h"

namespace inklayout {
namespace {

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

void CDocAnalysis::AnalyzePage(BitImage image, Rect rectangle, int32_t width, int32_t height) {
  imageHeight = height;
  imageWidth = width;

  // Only pixels inside the image are ever read, whatever rectangle the caller asked for.
  rectangle.left = Clamp(rectangle.left, 0, width);
  rectangle.right = Clamp(rectangle.right, 0, width);
  rectangle.top = Clamp(rectangle.top, 0, height);
  rectangle.bottom = Clamp(rectangle.bottom, 0, height);

  ExtractComponents(rectangle, image, components);
  if (allocationFailed) return DiscardAfterFailure();
  if (components.count == 0) return;

  if (mode == 4) {
    MergeNearbyComponents(components);
    if (allocationFailed) return DiscardAfterFailure();
    // Every merged component may have grown too tall; the statistics need at least one.
    if (components.count == 0) return;
  }

  BuildHeightClasses(components, heightClasses, heightClassCount);
  ChooseReferenceHeight();

  BuildProfiles();
  if (allocationFailed) return DiscardAfterFailure();
  CutSegments(rowProfile, rowSegments, imageHeight);
  if (allocationFailed) return DiscardAfterFailure();

  FormLinesAndBlocks();
  if (allocationFailed) return DiscardAfterFailure();
}

void CDocAnalysis::FormLinesAndBlocks() {
  blockCount = 0;
  vertical = 0;
  ResetBlockTable();
  if (mode == 4) {
    BuildComponentLines();
  } else {
    BuildLines();
    if (!allocationFailed) AssembleBlocks();
  }
  horizontalLineCount = 0;
  verticalLineCount = 0;
}

}  // namespace inklayout
