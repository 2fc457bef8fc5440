// Editing the block table: merging one block into another and removing a block. Both keep the
// table packed and in order; every slot from blockCount on owns no storage.
#include <algorithm>
#include <cstring>

#include "engine/doc_analysis.h"

namespace inklayout {
namespace {

// Moves the blocks behind `index` down one place and leaves the vacated last slot empty. The
// moved records are byte copies, so the last slot's list must be forgotten, not released.
void CloseGap(TextBlock* blocks, int32_t& blockCount, int32_t index) {
  const int32_t behind = blockCount - index - 1;
  if (behind > 0) {
    std::memmove(static_cast<void*>(&blocks[index]), &blocks[index + 1],
                 sizeof(TextBlock) * static_cast<size_t>(behind));
  }
  blocks[blockCount - 1] = TextBlock{};
  --blockCount;
}

}  // namespace

void CDocAnalysis::MergeBlocks(int32_t target, int32_t source) {
  TextBlock& into = blocks[target];
  TextBlock& from = blocks[source];
  for (const ConnComp& member : from.members) {
    if (Append(into.members, member) < 0) {
      allocationFailed = true;
      return;
    }
  }
  into.memberCount += from.memberCount;
  std::stable_sort(into.members.begin(), into.members.begin() + into.memberCount,
                   [](const ConnComp& a, const ConnComp& b) { return a.left < b.left; });
  Rect grown;
  UnionRect(grown, RectOf(into), RectOf(from));
  SetBlockRect(into, grown);
  Release(from.members);
  CloseGap(blocks, blockCount, source);
}

void CDocAnalysis::RemoveBlock(int32_t index) {
  Release(blocks[index].members);
  CloseGap(blocks, blockCount, index);
}

}  // namespace inklayout
