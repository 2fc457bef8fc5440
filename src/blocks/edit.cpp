// Editing the block table: merging one block into another and removing a block. Both keep the
// table packed and in order; every slot from blockCount on has no members.
#include <cstring>

#include "engine/doc_analysis.h"

namespace inklayout {
namespace {

// Moves the blocks behind `index` down one place and leaves the vacated last slot empty.
void CloseGap(TextBlock* blocks, int32_t& blockCount, int32_t index) {
  const int32_t behind = blockCount - index - 1;
  if (behind > 0) {
    std::memmove(static_cast<void*>(&blocks[index]), &blocks[index + 1],
                 sizeof(TextBlock) * static_cast<size_t>(behind));
  }
  blocks[blockCount - 1] = TextBlock{};
  --blockCount;
}

// A chain of members, first to last; first is -1 for none.
struct Chain {
  int32_t first = -1;
  int32_t last = -1;
};

// Joins two chains in order of left edge, the target's members first on equal lefts: the
// stable sort by left edge that a merge asks for. Both run in that order already, since line
// building takes components by ascending left edge and every merge keeps the order, so side by
// side chains, as fragments of one text line mostly are, join without a walk.
Chain MergeInOrder(const ConnComp* members, int32_t* next, Chain a, Chain b) {
  if (a.first == -1) return b;
  if (b.first == -1) return a;
  if (members[a.last].left <= members[b.first].left) {
    next[a.last] = b.first;
    return Chain{a.first, b.last};
  }
  if (members[b.last].left < members[a.first].left) {
    next[b.last] = a.first;
    return Chain{b.first, a.last};
  }
  // Interleaved: walk both until one runs out, then the rest of the other follows as it is.
  Chain out;
  int32_t* link = &out.first;
  int32_t p = a.first;
  int32_t q = b.first;
  while (p != -1 && q != -1) {
    int32_t& taken = members[p].left <= members[q].left ? p : q;
    *link = taken;
    link = &next[taken];
    taken = next[taken];
  }
  *link = p != -1 ? p : q;
  out.last = p != -1 ? a.last : b.last;
  return out;
}

}  // namespace

void CDocAnalysis::MergeBlocks(int32_t target, int32_t source) {
  TextBlock& into = blocks[target];
  const TextBlock& from = blocks[source];
  const Chain joined = MergeInOrder(components.data, memberNext.get(), Chain{into.firstMember, into.lastMember},
                                    Chain{from.firstMember, from.lastMember});
  into.firstMember = joined.first;
  into.lastMember = joined.last;
  into.memberCount += from.memberCount;
  Rect grown;
  UnionRect(grown, RectOf(into), RectOf(from));
  SetBlockRect(into, grown);
  CloseGap(blocks, blockCount, source);
}

void CDocAnalysis::RemoveBlock(int32_t index) { CloseGap(blocks, blockCount, index); }

}  // namespace inklayout
