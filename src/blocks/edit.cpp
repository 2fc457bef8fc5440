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

// Cuts the ascending run (by left edge) at the head of the chain from `at` off it; returns the
// run and moves `at` on to the rest of the chain.
Chain CutRun(const ConnComp* members, int32_t* next, int32_t& at) {
  const int32_t start = at;
  int32_t end = start;
  while (next[end] != -1 && members[next[end]].left >= members[end].left) end = next[end];
  at = next[end];
  next[end] = -1;
  return Chain{start, end};
}

// Merges two runs by left edge; on equal lefts the member of `a` goes first.
Chain MergeRuns(const ConnComp* members, int32_t* next, Chain a, Chain b) {
  if (b.first == -1) return a;
  Chain out;
  int32_t p = a.first;
  int32_t q = b.first;
  while (p != -1 || q != -1) {
    int32_t taken;
    if (q == -1 || (p != -1 && members[p].left <= members[q].left)) {
      taken = p;
      p = next[p];
    } else {
      taken = q;
      q = next[q];
    }
    if (out.first == -1) {
      out.first = taken;
    } else {
      next[out.last] = taken;
    }
    out.last = taken;
  }
  next[out.last] = -1;
  return out;
}

// Sorts a chain by left edge, stably: its ascending runs are merged pairwise until one is left.
// Two blocks' members, each already in order as lines and merged blocks always are, take one
// merge and no storage.
Chain SortByLeft(const ConnComp* members, int32_t* next, Chain chain) {
  for (;;) {
    Chain sorted;
    int32_t runs = 0;
    for (int32_t p = chain.first; p != -1; ++runs) {
      const Chain a = CutRun(members, next, p);
      const Chain b = p == -1 ? Chain{} : CutRun(members, next, p);
      const Chain merged = MergeRuns(members, next, a, b);
      if (sorted.first == -1) {
        sorted.first = merged.first;
      } else {
        next[sorted.last] = merged.first;
      }
      sorted.last = merged.last;
    }
    if (runs <= 1) return sorted;
    chain = sorted;
  }
}

}  // namespace

void CDocAnalysis::MergeBlocks(int32_t target, int32_t source) {
  TextBlock& into = blocks[target];
  const TextBlock& from = blocks[source];
  // The source's members go behind the target's, then all are sorted by left edge.
  Chain joined{into.firstMember, into.lastMember};
  if (from.firstMember != -1) {
    if (joined.first == -1) {
      joined.first = from.firstMember;
    } else {
      memberNext[joined.last] = from.firstMember;
    }
    joined.last = from.lastMember;
  }
  if (joined.first != -1) joined = SortByLeft(components.data, memberNext, joined);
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
