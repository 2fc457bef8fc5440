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

bool SortedByLeft(const RecordList<ConnComp>& members) {
  for (int32_t k = 1; k < members.count; ++k) {
    if (members[k].left < members[k - 1].left) return false;
  }
  return true;
}

// Appends `from` to `into` and sorts by left, stably. Lists grown one record per append end with
// capacity equal to count, so reallocating once to the joined size leaves the same list; when
// both lists are already in order (as lines always are), a merge from the back is the stable sort
// of the joined list.
bool JoinMembers(RecordList<ConnComp>& into, int32_t& intoCount, const RecordList<ConnComp>& from, int32_t fromCount) {
  const bool mergeable = into.count == intoCount && from.count == fromCount && into.capacity == into.count &&
                         into.growBy == 1 && into.initialCapacity == 1 && SortedByLeft(into) && SortedByLeft(from);
  if (mergeable && from.count > 0) {
    const int32_t total = into.count + from.count;
    void* grown = into.data == nullptr ? AllocateArray(total, sizeof(ConnComp))
                                       : ReallocateArray(into.data, total, sizeof(ConnComp));
    if (grown == nullptr) return false;
    into.data = static_cast<ConnComp*>(grown);
    into.capacity = total;
    int32_t a = into.count - 1;
    int32_t b = from.count - 1;
    for (int32_t out = total - 1; b >= 0; --out) {
      // On equal lefts the record of `from` goes after, as in a stable sort of the joined list.
      if (a >= 0 && into.data[a].left > from.data[b].left) {
        into.data[out] = into.data[a--];
      } else {
        into.data[out] = from.data[b--];
      }
    }
    into.count = total;
    intoCount += fromCount;
    return true;
  }
  for (const ConnComp& member : from) {
    if (Append(into, member) < 0) return false;
  }
  intoCount += fromCount;
  std::stable_sort(into.begin(), into.begin() + intoCount,
                   [](const ConnComp& a, const ConnComp& b) { return a.left < b.left; });
  return true;
}

}  // namespace

void CDocAnalysis::MergeBlocks(int32_t target, int32_t source) {
  TextBlock& into = blocks[target];
  TextBlock& from = blocks[source];
  if (!JoinMembers(into.members, into.memberCount, from.members, from.memberCount)) {
    allocationFailed = true;
    return;
  }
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
