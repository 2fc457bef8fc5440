// Blocks joined into one where the page says they belong together: the text inside a frame, the
// cells of a table and its row labels, and a piece of a line that lies inside another block.
#include <algorithm>
#include <functional>

#include "structure/box_grid.h"
#include "structure/regions.h"

namespace inklayout {
namespace structure {

// A frame that holds no other frame makes one block of all the text inside it (an
// advertisement, a box, a table's grid). A frame around most of the page is its border.
void JoinFramedText(const std::vector<Region>& nonText, int32_t width, int32_t height, const Rules& rules,
                    Blocks& blocks) {
  const double page = static_cast<double>(int64_t{width} * height);
  for (const Region& frame : nonText) {
    if (frame.kind != INKLAYOUT_REGION_NOISE || static_cast<double>(Area(frame.box)) > rules.region_page_border * page)
      continue;
    bool holdsFrame = false;
    for (const Region& other : nonText) {
      holdsFrame |= &other != &frame && other.kind == INKLAYOUT_REGION_NOISE && CentreInside(other.box, frame.box) &&
                    Area(other.box) < Area(frame.box);
    }
    if (holdsFrame) continue;
    int32_t first = -1;
    for (size_t g = 0; g < blocks.groups.size(); ++g) {
      if (!CentreInside(blocks.groups[g].box, frame.box)) continue;
      if (first == -1) {
        first = static_cast<int32_t>(g);
      } else {
        Join(blocks, first, static_cast<int32_t>(g));
      }
    }
  }
}

namespace {

// A block of a cell's shape: short and narrow.
bool CellShaped(const Group& group, int32_t cellWidth, const Rules& rules) {
  return group.count <= rules.region_cell_lines && Width(group.box) <= cellWidth;
}

// Whether two boxes overlap down by enough of the shorter one to stand on one row.
bool OnOneRow(const Box& a, const Box& b, const Rules& rules) {
  return OverlapY(a, b) >= rules.region_row_overlap * std::min(Height(a), Height(b));
}

}  // namespace

// A table: short narrow blocks (cells) that stand in rows, each beside two cells or more.
// Columns of prose are wide, or have at most a column or two beside them.
std::vector<uint8_t> FindTableCells(int32_t h, const Rules& rules, const Blocks& blocks) {
  const std::vector<Group>& groups = blocks.groups;
  const int32_t cellWidth = Times(rules.region_cell_width, h);
  // Rows: cell-shaped blocks side by side, each within a cell's width of the next.
  std::vector<int32_t> row(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) row[g] = static_cast<int32_t>(g);
  auto top = [&](int32_t g) { return FindRoot([&](int32_t i) -> int32_t& { return row[i]; }, g); };
  // Which blocks make a row does not hang on the order the pairs are joined in, so that only
  // the pairs near enough across are looked at: those that overlap down and lie a cell's
  // width or less away across.
  const BoxGrid grid = MakeGrid(blocks.bounds, cellWidth, groups.size(), [&](size_t g) {
    return CellShaped(groups[g], cellWidth, rules) ? &groups[g].box : nullptr;
  });
  for (size_t g = 0; g < groups.size(); ++g) {
    if (!CellShaped(groups[g], cellWidth, rules)) continue;
    const Box& a = groups[g].box;
    Near(grid, Grown(a, cellWidth, 0), [&](int32_t o) {
      if (o <= static_cast<int32_t>(g)) return;
      const Box& b = groups[o].box;
      const int32_t gap = std::max(a.left - b.right, b.left - a.right);
      if (gap >= 0 && gap <= cellWidth && OnOneRow(a, b, rules)) row[top(o)] = top(static_cast<int32_t>(g));
    });
  }
  std::vector<int32_t> size(groups.size(), 0);
  for (size_t g = 0; g < groups.size(); ++g) {
    if (CellShaped(groups[g], cellWidth, rules)) ++size[top(static_cast<int32_t>(g))];
  }
  std::vector<uint8_t> cell(groups.size(), 0);
  for (size_t g = 0; g < groups.size(); ++g)
    cell[g] = CellShaped(groups[g], cellWidth, rules) && size[top(static_cast<int32_t>(g))] >= rules.region_row_cells;
  return cell;
}

// A table's cells make one block with the cells beside, above and below them. Each cell looks
// at the cells after it in the order of the blocks, one by one, against its box as it is then:
// only a cell's own box grows while it looks (a set's first block keeps its box), so that a
// cell joined widens the search for those after it. The cells to look at are those filed
// within a cell's width across or two lines down of the box, taken in order from a heap that
// the cells of the grid's newly reached squares join as the box grows.
void JoinTableCells(const std::vector<uint8_t>& cell, int32_t h, const Rules& rules, Blocks& blocks) {
  std::vector<Group>& groups = blocks.groups;
  const int32_t cellWidth = Times(rules.region_cell_width, h);
  const int32_t down = Times(rules.region_cell_down, h);
  const int32_t reach = std::max(cellWidth, down);
  const BoxGrid grid =
      MakeGrid(blocks.bounds, reach, groups.size(), [&](size_t g) { return cell[g] ? &groups[g].box : nullptr; });
  std::vector<int32_t> ahead, seen(groups.size(), -1);
  const auto later = std::greater<int32_t>();
  for (size_t g = 0; g < groups.size(); ++g) {
    if (!cell[g]) continue;
    const int32_t self = static_cast<int32_t>(g);
    int32_t at = self;  // the last cell looked at
    auto file = [&](int32_t o) {
      if (o <= at || seen[o] == self) return;
      seen[o] = self;
      ahead.push_back(o);
      std::push_heap(ahead.begin(), ahead.end(), later);
    };
    ahead.clear();
    int32_t reached[4];
    CellSpan(grid, Grown(groups[g].box, reach, reach), reached);
    Near(grid, Grown(groups[g].box, reach, reach), file);
    while (!ahead.empty()) {
      std::pop_heap(ahead.begin(), ahead.end(), later);
      const int32_t o = ahead.back();
      ahead.pop_back();
      at = o;
      const Box &a = groups[g].box, &b = groups[o].box;
      const int32_t across = std::max(a.left - b.right, b.left - a.right);
      const int32_t apart = std::max(a.top - b.bottom, b.top - a.bottom);
      if (!((across <= cellWidth && OverlapY(a, b) > 0) || (apart <= down && OverlapX(a, b) > 0))) continue;
      Join(blocks, self, o);
      // The squares the grown box reaches now and did not before.
      int32_t span[4];
      CellSpan(grid, Grown(groups[g].box, reach, reach), span);
      if (std::equal(span, span + 4, reached)) continue;
      for (int32_t y = span[1]; y <= span[3]; ++y) {
        const bool oldRow = y >= reached[1] && y <= reached[3] && reached[0] <= reached[2];
        for (int32_t x = span[0]; x <= span[2]; ++x) {
          if (oldRow && x == reached[0]) x = reached[2] + 1;
          if (x > span[2]) break;
          const int32_t cx = grid.left + x * grid.size, cy = grid.top + y * grid.size;
          Near(grid, Box{cx, cy, cx, cy}, file);
        }
      }
      std::copy(span, span + 4, reached);
    }
  }
}

namespace {

// The lines a line may stand beside on one row: those that start less than the tallest line's
// height above it and before its bottom. By top edge they lie together; where a row holds many
// (a page of scanner noise is rows of thousands), they are looked for among the lines filed by
// where they lie instead, from the line outwards, which finds the same nearest ones.
struct RowSearch {
  const std::vector<TextLine>& lines;
  std::vector<int32_t> byTop;
  int32_t tallest = 0;
  BoxGrid grid;
  bool filed = false;
};

RowSearch StartRowSearch(const std::vector<TextLine>& lines) {
  RowSearch s{lines, std::vector<int32_t>(lines.size()), 0, {}, false};
  for (size_t k = 0; k < lines.size(); ++k) {
    s.byTop[k] = static_cast<int32_t>(k);
    s.tallest = std::max(s.tallest, Height(lines[k].box));
  }
  std::sort(s.byTop.begin(), s.byTop.end(), [&](int32_t a, int32_t b) {
    return lines[a].box.top != lines[b].box.top ? lines[a].box.top < lines[b].box.top : a < b;
  });
  return s;
}

// The nearest line of another block on line i's row, after it (next[0]) and before it
// (next[1]), -1 where there is none; of equally near ones, the first listed.
void NearestOnRow(RowSearch& s, int32_t i, const Box& bounds, const Rules& rules, int32_t next[2]) {
  const std::vector<TextLine>& lines = s.lines;
  const Box& l = lines[i].box;
  const int32_t from = l.top - s.tallest;
  int32_t gap[2] = {0, 0};
  next[0] = next[1] = -1;
  auto consider = [&](int32_t k) {
    const Box& o = lines[k].box;
    if (lines[k].region == lines[i].region || !OnOneRow(l, o, rules)) return;
    const int side = o.left >= l.right ? 0 : o.right <= l.left ? 1 : -1;
    if (side < 0) return;
    const int32_t d = side == 0 ? o.left - l.right : l.left - o.right;
    if (next[side] == -1 || d < gap[side] || (d == gap[side] && k < next[side])) {
      next[side] = k;
      gap[side] = d;
    }
  };
  const auto first = std::lower_bound(s.byTop.begin(), s.byTop.end(), from,
                                      [&](int32_t k, int32_t v) { return lines[k].box.top < v; });
  if (s.byTop.end() - first <= 256 || lines[first[256]].box.top >= l.bottom) {
    for (auto it = first; it != s.byTop.end() && lines[*it].box.top < l.bottom; ++it) consider(*it);
    return;
  }
  if (!s.filed) {
    s.grid = MakeGrid(bounds, std::max(1, 2 * s.tallest), lines.size(), [&](size_t k) { return &lines[k].box; });
    s.filed = true;
  }
  // Column by column of cells outwards. A line after it is filed in the column of its left
  // edge, one before it in that of its right edge: once the nearest found lies in a column
  // looked at, every line not yet seen lies further away.
  const BoxGrid& grid = s.grid;
  int32_t span[4];
  CellSpan(grid, l, span);
  auto column = [&](int32_t cx) {
    const int32_t x = grid.left + cx * grid.size;
    Near(grid, Box{x, from, x, l.bottom}, [&](int32_t k) {
      if (lines[k].box.top >= from && lines[k].box.top < l.bottom) consider(k);
    });
  };
  for (int32_t cx = span[2]; cx < grid.across; ++cx) {
    column(cx);
    if (next[0] != -1 && lines[next[0]].box.left < grid.left + (cx + 1) * grid.size) break;
  }
  for (int32_t cx = span[0]; cx >= 0; --cx) {
    column(cx);
    if (next[1] != -1 && lines[next[1]].box.right >= grid.left + cx * grid.size) break;
  }
}

}  // namespace

// A block whose lines stand on the rows of tables' cells, two rows or more, with no other
// text between them and the cells (however wide the white), is a column of the table (the
// row labels): it joins the cells, and so links the rows of a table that stand further apart
// than the cells' own reach.
void JoinLabelColumns(const std::vector<TextLine>& lines, const std::vector<uint8_t>& cell, const Rules& rules,
                      Blocks& blocks) {
  if (std::find(cell.begin(), cell.end(), 1) == cell.end()) return;
  const size_t count = blocks.groups.size();
  std::vector<std::vector<int32_t>> members(count);
  for (size_t i = 0; i < lines.size(); ++i) members[lines[i].region].push_back(static_cast<int32_t>(i));
  std::vector<std::pair<int32_t, int32_t>> beside;  // (table, line of the block)
  RowSearch search = StartRowSearch(lines);
  for (size_t g = 0; g < count; ++g) {
    if (cell[g] || members[g].size() < rules.region_label_lines) continue;
    beside.clear();
    for (int32_t i : members[g]) {
      int32_t next[2];
      NearestOnRow(search, i, blocks.bounds, rules, next);
      for (int32_t k : next) {
        if (k != -1 && cell[lines[k].region]) beside.emplace_back(RootOf(blocks, lines[k].region), i);
      }
    }
    int32_t rows = 0;
    for (size_t k = 0; k < beside.size(); ++k) rows += k == 0 || beside[k].second != beside[k - 1].second;
    if (rows < rules.region_label_rows) continue;
    for (const auto& b : beside) Join(blocks, static_cast<int32_t>(g), b.first);
  }
}

// Blocks do not overlap: a block of a line or two that lies half or more inside another,
// larger one is part of the smallest such (a piece of a line set apart by a wide gap, a part
// of a formula, words in other type). A block of more lines there is left alone: the larger
// one may itself be wrong.
void AbsorbOverlappedBlocks(int32_t h, const Rules& rules, Blocks& blocks) {
  std::vector<Group>& groups = blocks.groups;
  std::vector<int32_t> seen(groups.size(), 0), place(groups.size(), -1), heaped;
  std::vector<std::vector<int32_t>> ahead(groups.size());
  int32_t visit = 0;
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<int32_t> live;
    for (size_t g = 0; g < groups.size(); ++g) {
      if (RootOf(blocks, static_cast<int32_t>(g)) == static_cast<int32_t>(g)) live.push_back(static_cast<int32_t>(g));
    }
    std::sort(live.begin(), live.end(), [&](int32_t a, int32_t b) {
      return Area(groups[a].box) != Area(groups[b].box) ? Area(groups[a].box) < Area(groups[b].box) : a < b;
    });
    // A block joins the first block after it in that order whose set's box it lies half inside.
    // Only the sets' boxes that overlap it can be that one, so that those are looked for among
    // the sets filed by where their boxes lie (a grown set filed again where it has grown), and
    // of them the one with the first block after it is taken. A set keeps the places of its
    // blocks still to come: a block's own place until its set is joined, then a heap of them,
    // the first on top.
    BoxGrid grid = MakeGrid(blocks.bounds, 16 * h, groups.size(), [&](size_t g) {
      return blocks.into[g] == static_cast<int32_t>(g) ? &groups[g].box : nullptr;
    });
    for (size_t n = 0; n < live.size(); ++n) place[live[n]] = static_cast<int32_t>(n);
    for (int32_t r : heaped) ahead[r].clear();
    heaped.clear();
    const auto later = std::greater<int32_t>();
    // The first place after n of the set of root o, -1 when none is left.
    auto firstAfter = [&](int32_t o, int32_t n) {
      if (ahead[o].empty()) return place[o] > n ? place[o] : -1;
      std::vector<int32_t>& places = ahead[o];
      while (!places.empty() && places.front() <= n) {
        std::pop_heap(places.begin(), places.end(), later);
        places.pop_back();
      }
      if (places.empty()) place[o] = -1;  // its own place is among those gone
      return places.empty() ? -1 : places.front();
    };
    auto heapOf = [&](int32_t r) -> std::vector<int32_t>& {
      if (ahead[r].empty() && place[r] != -1) ahead[r].push_back(place[r]);
      heaped.push_back(r);
      return ahead[r];
    };
    for (size_t n = 0; n < live.size(); ++n) {
      const int32_t g = live[n];
      if (RootOf(blocks, g) != g || groups[g].count > rules.region_absorbed_lines) continue;
      const Box& a = groups[g].box;
      int32_t joins = -1, first = 0;
      ++visit;
      Near(grid, a, [&](int32_t o) {
        if (seen[o] == visit) return;
        seen[o] = visit;
        if (o == g || RootOf(blocks, o) != o) return;
        const Box& b = groups[o].box;
        if (OverlapX(a, b) <= 0 || OverlapY(a, b) <= 0) return;
        const double inside = static_cast<double>(int64_t{OverlapX(a, b)} * OverlapY(a, b));
        if (inside < rules.region_absorbed_inside * static_cast<double>(Area(a))) return;
        const int32_t next = firstAfter(o, static_cast<int32_t>(n));
        if (next != -1 && (joins == -1 || next < first)) {
          joins = o;
          first = next;
        }
      });
      if (joins == -1) continue;
      const int32_t kept = std::min(g, joins), gone = std::max(g, joins);
      const Box before = groups[kept].box;
      Join(blocks, g, joins);
      changed = true;
      Refile(grid, kept, groups[kept].box, before);
      std::vector<int32_t>&keptPlaces = heapOf(kept), &gonePlaces = heapOf(gone);
      if (keptPlaces.size() < gonePlaces.size()) std::swap(keptPlaces, gonePlaces);
      for (int32_t at : gonePlaces) {
        keptPlaces.push_back(at);
        std::push_heap(keptPlaces.begin(), keptPlaces.end(), later);
      }
      gonePlaces.clear();
      place[gone] = -1;
      if (keptPlaces.empty()) place[kept] = -1;
    }
  }
}

}  // namespace structure
}  // namespace inklayout
