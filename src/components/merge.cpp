// Proximity merge (mode 4): components whose centres lie within 5 pixels of each other are
// merged, pass after pass, until a pass merges nothing; components that merging made too tall
// are dropped at the end.
//
// The classic pass removes a merged-away component from the list at once, so that the inner
// index then skips the component that moved into its place. Here a merged-away component is
// only marked (status Fresh) and the whole list is compacted once at the end of the pass; the
// inner loop skips marked components and, after a merge, the next unmarked one. The pairs
// visited, and so the result, are the same, without moving the list once per merge.
#include "engine/doc_analysis.h"

namespace inklayout {

void CDocAnalysis::MergeNearbyComponents(ConnCompList& list) {
  bool changed;
  do {
    changed = false;
    ConnComp* c = list.data;
    const int32_t count = list.count;
    for (int32_t i = 0; i < count; ++i) {
      if (c[i].status == Fresh) continue;
      bool skipNext = false;
      for (int32_t j = i + 1; j < count; ++j) {
        if (c[j].status == Fresh) continue;
        if (skipNext) {
          skipNext = false;
          continue;
        }
        // The list is ordered by top: nothing further can share a row with component i.
        if (c[j].top >= c[i].bottom) break;

        const int64_t cxI = (int64_t{c[i].left} + c[i].right) / 2;
        const int64_t cyI = (int64_t{c[i].top} + c[i].bottom) / 2;
        const int64_t cxJ = (int64_t{c[j].left} + c[j].right) / 2;
        const int64_t cyJ = (int64_t{c[j].top} + c[j].bottom) / 2;
        const int64_t dy = cyJ - cyI;
        const int64_t dx = cxI - cxJ;
        if (dy * dy + dx * dx > 25) continue;

        Rect merged;
        UnionRect(merged, RectOf(c[i]), RectOf(c[j]));
        c[i].left = merged.left;
        c[i].top = merged.top;
        c[i].right = merged.right;
        c[i].bottom = merged.bottom;
        const int64_t pixels = int64_t{c[i].pixelCount} + c[j].pixelCount;
        c[i].pixelCount = pixels > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pixels);
        c[j].status = Fresh;
        changed = true;
        ClassifyBySize(c[i]);
        skipNext = true;
      }
    }
    CompactComponents(list, Fresh);
  } while (changed);
  CompactComponents(list, Tall);
}

}  // namespace inklayout
