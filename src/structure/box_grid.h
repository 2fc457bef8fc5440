// A coarse grid of boxes, so that the boxes near one are found without looking at every box of
// the page. The region stage's searches by reach (lines above a line, cells beside a cell,
// blocks over a block) use it; its cell size is only about speed, never about which boxes are
// found.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "structure/stages.h"

namespace inklayout {
namespace structure {

// Boxes filed by the cells of a coarse grid that they reach, so that the boxes near one are
// found without looking at every box of the page. A box is filed in each cell from its left
// and top edges to its right and bottom ones, both counted in: two boxes that touch or overlap
// share a cell, and a search over a box grown by a reach finds every box within that reach.
// Cell c holds ids[start[c]] to ids[start[c + 1]], and what was filed later in added[c].
struct BoxGrid {
  int32_t left = 0, top = 0, size = 1, across = 1, down = 1;
  std::vector<int32_t> start, ids;
  std::vector<std::vector<int32_t>> added;
};

// The cells a box reaches, clamped to the grid (a search may reach past its edges).
inline void CellSpan(const BoxGrid& grid, const Box& b, int32_t span[4]) {
  auto at = [&](int32_t v, int32_t origin, int32_t count) {
    return static_cast<int32_t>(std::clamp<int64_t>((int64_t{v} - origin) / grid.size, 0, count - 1));
  };
  span[0] = at(std::max(b.left, grid.left), grid.left, grid.across);
  span[1] = at(std::max(b.top, grid.top), grid.top, grid.down);
  span[2] = at(std::max(b.right, grid.left), grid.left, grid.across);
  span[3] = at(std::max(b.bottom, grid.top), grid.top, grid.down);
}

// A grid over `bounds`, which every box filed must lie in, at most 512 cells each way, with
// the boxes of ids 0 to count - 1 for which boxOf(id) gives one (counted first, so that each
// cell's ids lie together in one array).
template <typename BoxOf>
BoxGrid MakeGrid(const Box& bounds, int32_t size, size_t count, BoxOf boxOf) {
  BoxGrid grid;
  grid.left = bounds.left;
  grid.top = bounds.top;
  const int32_t span = std::max({Width(bounds), Height(bounds), 1});
  grid.size = std::max({size, 1, span / 512 + 1});
  grid.across = Width(bounds) / grid.size + 1;
  grid.down = Height(bounds) / grid.size + 1;
  const size_t cells = static_cast<size_t>(grid.across) * grid.down;
  grid.start.assign(cells + 1, 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t id = 0; id < count; ++id) {
      const Box* b = boxOf(id);
      if (b == nullptr) continue;
      int32_t at[4];
      CellSpan(grid, *b, at);
      for (int32_t y = at[1]; y <= at[3]; ++y) {
        for (int32_t x = at[0]; x <= at[2]; ++x) {
          const size_t c = static_cast<size_t>(y) * grid.across + x;
          if (pass == 0) {
            ++grid.start[c + 1];
          } else {
            grid.ids[grid.start[c]++] = static_cast<int32_t>(id);
          }
        }
      }
    }
    if (pass == 0) {
      for (size_t c = 0; c < cells; ++c) grid.start[c + 1] += grid.start[c];
      grid.ids.resize(static_cast<size_t>(grid.start[cells]));
    }
  }
  // Filing moved each cell's start to its end, the next cell's start.
  std::copy_backward(grid.start.begin(), grid.start.end() - 1, grid.start.end());
  grid.start[0] = 0;
  return grid;
}

// Files a box again that has grown from `before`, in the cells it was not in.
inline void Refile(BoxGrid& grid, int32_t id, const Box& b, const Box& before) {
  int32_t span[4], old[4];
  CellSpan(grid, b, span);
  CellSpan(grid, before, old);
  if (grid.added.empty()) grid.added.resize(grid.start.size() - 1);
  for (int32_t y = span[1]; y <= span[3]; ++y) {
    const bool oldRow = y >= old[1] && y <= old[3];
    for (int32_t x = span[0]; x <= span[2]; ++x) {
      if (oldRow && x == old[0]) x = old[2] + 1;  // past the cells it is in already
      if (x > span[2]) break;
      grid.added[static_cast<size_t>(y) * grid.across + x].push_back(id);
    }
  }
}

// Calls visit(id) for each box filed in a cell that `b` reaches; a box may come more than once.
template <typename Visit>
void Near(const BoxGrid& grid, const Box& b, Visit visit) {
  int32_t span[4];
  CellSpan(grid, b, span);
  for (int32_t y = span[1]; y <= span[3]; ++y) {
    for (int32_t x = span[0]; x <= span[2]; ++x) {
      const size_t c = static_cast<size_t>(y) * grid.across + x;
      for (int32_t k = grid.start[c]; k < grid.start[c + 1]; ++k) visit(grid.ids[k]);
      if (!grid.added.empty()) {
        for (int32_t id : grid.added[c]) visit(id);
      }
    }
  }
}

// A box grown by `across` each side and by `down` above and below (shrunk where they are negative).
inline Box Grown(const Box& b, int32_t across, int32_t down) {
  return Box{b.left - across, b.top - down, b.right + across, b.bottom + down};
}

}  // namespace structure
}  // namespace inklayout
