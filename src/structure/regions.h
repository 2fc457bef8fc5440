// The steps of the region stage and what they hand to one another: lines grouped into blocks
// (regions.cpp), blocks joined where frames, tables and overlaps say they are one
// (region_joins.cpp), and the blocks put in reading order (reading_order.cpp).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/union_find.h"
#include "structure/stages.h"

namespace inklayout {
namespace structure {

// A block of lines.
struct Group {
  Box box;
  int32_t last = -1;   // the line added last
  int32_t height = 0;  // mean line height
  int64_t sumHeight = 0;
  int32_t count = 0;
};

// The blocks of a page as the steps join them. Joined blocks make a tree of `into` whose root
// is the set's first block, which holds the set's box and line count; the other blocks keep
// their own.
struct Blocks {
  std::vector<Group> groups;
  std::vector<int32_t> into;
  Box bounds;  // the lines' bounds, which every block lies in however joined
};

inline int32_t RootOf(Blocks& blocks, int32_t g) {
  return FindRoot([&](int32_t i) -> int32_t& { return blocks.into[i]; }, g);
}

// Joins the sets of two blocks, under the first block of both.
inline void Join(Blocks& blocks, int32_t a, int32_t b) {
  a = RootOf(blocks, a);
  b = RootOf(blocks, b);
  if (a == b) return;
  if (b < a) std::swap(a, b);
  blocks.into[b] = a;
  blocks.groups[a].box = Union(blocks.groups[a].box, blocks.groups[b].box);
  blocks.groups[a].count += blocks.groups[b].count;
}

// Each line, from the top, joins the block of the line it stands under or starts one.
void GroupLines(std::vector<TextLine>& lines, const std::vector<Region>& nonText, int32_t h, const Rules& rules,
                Blocks& blocks);

// The text inside a frame that holds no other frame is one block.
void JoinFramedText(const std::vector<Region>& nonText, int32_t width, int32_t height, const Rules& rules,
                    Blocks& blocks);

// Which blocks are a table's cells; then the cells of a table joined into one block.
std::vector<uint8_t> FindTableCells(int32_t h, const Rules& rules, const Blocks& blocks);
void JoinTableCells(const std::vector<uint8_t>& cell, int32_t h, const Rules& rules, Blocks& blocks);

// A block standing on the rows of a table's cells (its row labels) joins the table.
void JoinLabelColumns(const std::vector<TextLine>& lines, const std::vector<uint8_t>& cell, const Rules& rules,
                      Blocks& blocks);

// A block of a line or two that lies mostly inside a larger one is part of it.
void AbsorbOverlappedBlocks(int32_t h, const Rules& rules, Blocks& blocks);

// Reorders `blocks` (ids of `boxes`) into reading order.
void OrderForReading(const std::vector<Box>& boxes, std::vector<int32_t>& blocks);

}  // namespace structure
}  // namespace inklayout
