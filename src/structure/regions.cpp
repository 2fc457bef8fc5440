// Text regions and reading order. Lines are taken from the top; each joins the region whose last
// line lies just above it, overlaps it across and has text of about its height. A gap wider than
// the line spacing, a change of text height or a rule between them starts a new region. The
// regions are then put in reading order by XY-cuts (reading_order.cpp): across at the first gap
// from the top that no region spans (a heading above columns comes before them), else down at
// the first gap from the left (columns left to right), else down the gap between columns that
// the fewest regions straddle.
#include <algorithm>
#include <functional>

#include "structure/regions.h"

namespace inklayout {
namespace structure {
namespace {

struct Group {
  Box box;
  int32_t last = -1;   // the line added last
  int32_t height = 0;  // mean line height
  int64_t sumHeight = 0;
  int32_t count = 0;
};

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
void CellSpan(const BoxGrid& grid, const Box& b, int32_t span[4]) {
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
void Refile(BoxGrid& grid, int32_t id, const Box& b, const Box& before) {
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

Box Grown(const Box& b, int32_t across, int32_t down) {
  return Box{b.left - across, b.top - down, b.right + across, b.bottom + down};
}

bool RuleBetween(const Box& above, const Box& below, const std::vector<Region>& nonText) {
  for (const Region& r : nonText) {
    if (r.kind != INKLAYOUT_REGION_SEPARATOR) continue;
    if (r.box.top >= above.top + Height(above) / 2 && r.box.bottom <= below.top + Height(below) / 2 &&
        OverlapX(r.box, above) > 0 && OverlapX(r.box, below) > 0)
      return true;
  }
  return false;
}

// Type more than half as large again (a heading over body text) is a change of height.
bool SimilarHeight(int32_t a, int32_t b) { return a * 10 <= b * 16 && b * 10 <= a * 16; }

}  // namespace

void BuildRegions(std::vector<TextLine>& lines, const std::vector<Region>& nonText, int32_t h, int32_t width,
                  int32_t height, const Rules& /*rules*/, std::vector<Region>& regions) {
  // Every block, however merged, lies in the lines' bounds.
  Box bounds = lines.empty() ? Box{0, 0, 0, 0} : lines[0].box;
  for (const TextLine& line : lines) bounds = Union(bounds, line.box);

  std::vector<int32_t> order(lines.size()), place(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return lines[a].box.top < lines[b].box.top; });
  for (size_t n = 0; n < order.size(); ++n) place[order[n]] = static_cast<int32_t>(n);

  // Each line looks for the nearest line above it that overlaps it across; it joins that
  // line's region unless the gap, the text height, a rule or an indent says otherwise.
  // The lines that may be that one start before it in that order, within reach above it, and
  // overlap it across. Of equally low ones the last in that order is taken, the first a scan up
  // from the line meets. Where many lines start within reach (a page of scanner noise), they
  // are looked for among the lines filed where they lie instead, which finds the same ones.
  std::vector<Group> groups;
  BoxGrid lineGrid;
  bool filed = false;
  std::vector<int32_t> lineSeen(lines.size(), -1), near;
  for (size_t n = 0; n < order.size(); ++n) {
    TextLine& line = lines[order[n]];
    int32_t above = -1;
    const int32_t reach = line.box.top - 8 * std::max(h, line.height);
    const auto within = std::lower_bound(order.begin(), order.begin() + n, reach,
                                         [&](int32_t k, int32_t top) { return lines[k].box.top < top; });
    const int32_t* first = order.data() + (within - order.begin());
    const int32_t* last = order.data() + n;
    if (last - first > 256) {
      if (!filed) lineGrid = MakeGrid(bounds, 8 * h, lines.size(), [&](size_t i) { return &lines[i].box; });
      filed = true;
      near.clear();
      Near(lineGrid, Box{line.box.left, reach, line.box.right, line.box.top}, [&](int32_t k) {
        if (lineSeen[k] == static_cast<int32_t>(n)) return;
        lineSeen[k] = static_cast<int32_t>(n);
        if (place[k] < static_cast<int32_t>(n) && lines[k].box.top >= reach) near.push_back(k);
      });
      first = near.data();
      last = first + near.size();
    }
    for (const int32_t* k = first; k != last; ++k) {
      const TextLine& p = lines[*k];
      if (p.bandBottom > line.bandTop + line.height / 3 || p.bandTop >= line.bandTop) continue;
      const int32_t across = OverlapX(line.box, p.box);
      if (across * 2 < std::min(Width(line.box), Width(p.box))) continue;
      if (above == -1 || p.box.bottom > lines[above].box.bottom ||
          (p.box.bottom == lines[above].box.bottom && place[*k] > place[above]))
        above = *k;
    }
    int32_t best = -1;
    if (above != -1) {
      const TextLine& last = lines[above];
      const Group& group = groups[last.region];
      const int32_t gap = line.box.top - last.box.bottom;
      const int32_t spacing = std::max(line.height, last.height);
      // A first line indented against its block's left edge, under a line that is not and that
      // ends short of the block's right edge (the last line of a paragraph), starts a paragraph.
      // Under a full line, an indent is a list item's or a verse's next line.
      const int32_t indent = line.height;
      const bool indented = line.box.left - group.box.left > indent && last.box.left - group.box.left <= indent / 2 &&
                            Width(line.box) * 10 > Width(group.box) * 6 &&
                            group.box.right - last.box.right >= line.height;
      if (gap <= spacing && SimilarHeight(line.height, group.height) && !RuleBetween(last.box, line.box, nonText) &&
          !indented)
        best = last.region;
    }
    if (best == -1) {
      best = static_cast<int32_t>(groups.size());
      Group group;
      group.box = line.box;
      groups.push_back(group);
    }
    Group& group = groups[best];
    group.box = Union(group.box, line.box);
    group.last = order[n];
    group.sumHeight += line.height;
    ++group.count;
    group.height = static_cast<int32_t>(group.sumHeight / group.count);
    line.region = best;
  }

  // A frame that holds no other frame makes one block of all the text inside it (an
  // advertisement, a box, a table's grid). A frame around most of the page is its border.
  std::vector<int32_t> into(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) into[g] = static_cast<int32_t>(g);
  auto root = [&](int32_t g) {
    while (into[g] != g) g = into[g] = into[into[g]];
    return g;
  };
  auto merge = [&](int32_t a, int32_t b) {
    a = root(a);
    b = root(b);
    if (a == b) return;
    if (b < a) std::swap(a, b);
    into[b] = a;
    groups[a].box = Union(groups[a].box, groups[b].box);
    groups[a].count += groups[b].count;
  };
  for (const Region& frame : nonText) {
    if (frame.kind != INKLAYOUT_REGION_NOISE || Area(frame.box) * 2 > int64_t{width} * height) continue;
    bool holdsFrame = false;
    for (const Region& other : nonText) {
      holdsFrame |= &other != &frame && other.kind == INKLAYOUT_REGION_NOISE && CentreInside(other.box, frame.box) &&
                    Area(other.box) < Area(frame.box);
    }
    if (holdsFrame) continue;
    int32_t first = -1;
    for (size_t g = 0; g < groups.size(); ++g) {
      if (!CentreInside(groups[g].box, frame.box)) continue;
      if (first == -1) {
        first = static_cast<int32_t>(g);
      } else {
        merge(first, static_cast<int32_t>(g));
      }
    }
  }

  // A table: short narrow blocks (cells) that stand in rows, each beside two cells or more,
  // make one block with the cells above and below them. Columns of prose are wide, or have at
  // most a column or two beside them.
  const int32_t cellWidth = 12 * h;
  std::vector<uint8_t> cell(groups.size(), 0);
  auto cellShaped = [&](size_t g) { return groups[g].count <= 2 && Width(groups[g].box) <= cellWidth; };
  {
    // Rows: cell-shaped blocks side by side, each within a cell's width of the next.
    std::vector<int32_t> row(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) row[g] = static_cast<int32_t>(g);
    auto top = [&](int32_t g) {
      while (row[g] != g) g = row[g] = row[row[g]];
      return g;
    };
    // Which blocks make a row does not hang on the order the pairs are joined in, so that only
    // the pairs near enough across are looked at: those that overlap down and lie a cell's
    // width or less away across.
    const BoxGrid grid =
        MakeGrid(bounds, cellWidth, groups.size(), [&](size_t g) { return cellShaped(g) ? &groups[g].box : nullptr; });
    for (size_t g = 0; g < groups.size(); ++g) {
      if (!cellShaped(g)) continue;
      const Box& a = groups[g].box;
      Near(grid, Grown(a, cellWidth, 0), [&](int32_t o) {
        if (o <= static_cast<int32_t>(g)) return;
        const Box& b = groups[o].box;
        const int32_t gap = std::max(a.left - b.right, b.left - a.right);
        if (gap >= 0 && gap <= cellWidth && OverlapY(a, b) * 2 >= std::min(Height(a), Height(b)))
          row[top(o)] = top(static_cast<int32_t>(g));
      });
    }
    std::vector<int32_t> size(groups.size(), 0);
    for (size_t g = 0; g < groups.size(); ++g) {
      if (cellShaped(g)) ++size[top(static_cast<int32_t>(g))];
    }
    for (size_t g = 0; g < groups.size(); ++g) cell[g] = cellShaped(g) && size[top(static_cast<int32_t>(g))] >= 3;
  }
  {
    // The cells a cell joins, looked for among those within a cell's width across or two lines
    // down of it, in the order of the blocks. Only a cell's own box grows while its pairs are
    // looked at (a set's first block keeps its box), so that the cells after it are looked for
    // again when it has grown.
    const int32_t reach = std::max(cellWidth, 2 * h);
    const BoxGrid grid =
        MakeGrid(bounds, reach, groups.size(), [&](size_t g) { return cell[g] ? &groups[g].box : nullptr; });
    std::vector<int32_t> near;
    for (size_t g = 0; g < groups.size(); ++g) {
      if (!cell[g]) continue;
      int32_t after = static_cast<int32_t>(g);
      for (bool grown = true; grown;) {
        grown = false;
        const Box searched = groups[g].box;
        near.clear();
        Near(grid, Grown(searched, reach, reach), [&](int32_t o) {
          if (o > after) near.push_back(o);
        });
        std::sort(near.begin(), near.end());
        near.erase(std::unique(near.begin(), near.end()), near.end());
        for (int32_t o : near) {
          const Box &a = groups[g].box, &b = groups[o].box;
          const int32_t across = std::max(a.left - b.right, b.left - a.right);
          const int32_t down = std::max(a.top - b.bottom, b.top - a.bottom);
          if ((across <= cellWidth && OverlapY(a, b) > 0) || (down <= 2 * h && OverlapX(a, b) > 0)) {
            merge(static_cast<int32_t>(g), o);
            const Box& now = groups[g].box;
            if (now.left != searched.left || now.top != searched.top || now.right != searched.right ||
                now.bottom != searched.bottom) {
              after = o;
              grown = true;
              break;
            }
          }
        }
      }
    }
  }
  // A block whose lines stand on the rows of tables' cells, two rows or more, with no other
  // text between them and the cells (however wide the white), is a column of the table (the
  // row labels): it joins the cells, and so links the rows of a table that stand further apart
  // than the cells' own reach.
  if (std::find(cell.begin(), cell.end(), 1) != cell.end()) {
    std::vector<std::vector<int32_t>> members(groups.size());
    for (size_t i = 0; i < lines.size(); ++i) members[lines[i].region].push_back(static_cast<int32_t>(i));
    std::vector<std::pair<int32_t, int32_t>> beside;  // (table, line of the block)
    // Lines by top edge: a line on another's row starts less than the tallest line's height
    // above it, so that only those are looked at.
    std::vector<int32_t> byTop(lines.size());
    int32_t tallest = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
      byTop[k] = static_cast<int32_t>(k);
      tallest = std::max(tallest, Height(lines[k].box));
    }
    std::sort(byTop.begin(), byTop.end(), [&](int32_t a, int32_t b) {
      return lines[a].box.top != lines[b].box.top ? lines[a].box.top < lines[b].box.top : a < b;
    });
    for (size_t g = 0; g < groups.size(); ++g) {
      if (cell[g] || members[g].size() < 2) continue;
      beside.clear();
      for (int32_t i : members[g]) {
        const Box& l = lines[i].box;
        // The nearest line on its row, either side; of equally near ones, the first listed.
        int32_t next[2] = {-1, -1}, gap[2] = {0, 0};
        auto it = std::lower_bound(byTop.begin(), byTop.end(), l.top - tallest,
                                   [&](int32_t k, int32_t v) { return lines[k].box.top < v; });
        for (; it != byTop.end() && lines[*it].box.top < l.bottom; ++it) {
          const int32_t k = *it;
          const Box& o = lines[k].box;
          if (lines[k].region == static_cast<int32_t>(g)) continue;
          if (OverlapY(l, o) * 2 < std::min(Height(l), Height(o))) continue;
          const int side = o.left >= l.right ? 0 : o.right <= l.left ? 1 : -1;
          if (side < 0) continue;
          const int32_t d = side == 0 ? o.left - l.right : l.left - o.right;
          if (next[side] == -1 || d < gap[side] || (d == gap[side] && k < next[side])) {
            next[side] = k;
            gap[side] = d;
          }
        }
        for (int32_t k : next) {
          if (k != -1 && cell[lines[k].region]) beside.emplace_back(root(lines[k].region), i);
        }
      }
      int32_t rows = 0;
      for (size_t k = 0; k < beside.size(); ++k) rows += k == 0 || beside[k].second != beside[k - 1].second;
      if (rows < 2) continue;
      for (const auto& b : beside) merge(static_cast<int32_t>(g), b.first);
    }
  }
  // Blocks do not overlap: a block of a line or two that lies half or more inside another,
  // larger one is part of the smallest such (a piece of a line set apart by a wide gap, a part
  // of a formula, words in other type). A block of more lines there is left alone: the larger
  // one may itself be wrong.
  std::vector<int32_t> seen(groups.size(), 0);
  int32_t visit = 0;
  for (bool changed = true; changed;) {
    changed = false;
    std::vector<int32_t> live;
    for (size_t g = 0; g < groups.size(); ++g) {
      if (root(static_cast<int32_t>(g)) == static_cast<int32_t>(g)) live.push_back(static_cast<int32_t>(g));
    }
    std::sort(live.begin(), live.end(), [&](int32_t a, int32_t b) {
      return Area(groups[a].box) != Area(groups[b].box) ? Area(groups[a].box) < Area(groups[b].box) : a < b;
    });
    // A block joins the first block after it in that order whose set's box it lies half inside.
    // Only the sets' boxes that overlap it can be that one, so that those are looked for among
    // the sets filed by where their boxes lie (a grown set filed again where it has grown), and
    // of them the one with the first block after it is taken. Each set keeps the places of its
    // blocks still to come, the first on top.
    BoxGrid grid = MakeGrid(bounds, 16 * h, groups.size(),
                            [&](size_t g) { return into[g] == static_cast<int32_t>(g) ? &groups[g].box : nullptr; });
    std::vector<std::vector<int32_t>> ahead(groups.size());
    for (size_t n = 0; n < live.size(); ++n) ahead[live[n]].push_back(static_cast<int32_t>(n));
    const auto later = std::greater<int32_t>();
    for (size_t n = 0; n < live.size(); ++n) {
      const int32_t g = live[n];
      if (root(g) != g || groups[g].count > 2) continue;
      const Box& a = groups[g].box;
      int32_t joins = -1, first = 0;
      ++visit;
      Near(grid, a, [&](int32_t o) {
        if (seen[o] == visit) return;
        seen[o] = visit;
        if (o == g || root(o) != o) return;
        const Box& b = groups[o].box;
        if (OverlapX(a, b) <= 0 || OverlapY(a, b) <= 0) return;
        if (int64_t{OverlapX(a, b)} * OverlapY(a, b) * 2 < Area(a)) return;
        std::vector<int32_t>& places = ahead[o];
        while (!places.empty() && places.front() <= static_cast<int32_t>(n)) {
          std::pop_heap(places.begin(), places.end(), later);
          places.pop_back();
        }
        if (!places.empty() && (joins == -1 || places.front() < first)) {
          joins = o;
          first = places.front();
        }
      });
      if (joins == -1) continue;
      const int32_t kept = std::min(g, joins), gone = std::max(g, joins);
      const Box before = groups[kept].box;
      merge(g, joins);
      changed = true;
      Refile(grid, kept, groups[kept].box, before);
      if (ahead[kept].size() < ahead[gone].size()) std::swap(ahead[kept], ahead[gone]);
      for (int32_t place : ahead[gone]) {
        ahead[kept].push_back(place);
        std::push_heap(ahead[kept].begin(), ahead[kept].end(), later);
      }
      ahead[gone].clear();
    }
  }
  for (size_t g = 0; g < groups.size(); ++g) into[g] = root(static_cast<int32_t>(g));
  for (TextLine& line : lines) line.region = into[line.region];

  std::vector<Box> boxes(groups.size());
  std::vector<int32_t> items;
  for (size_t g = 0; g < groups.size(); ++g) {
    boxes[g] = groups[g].box;
    if (into[g] == static_cast<int32_t>(g)) items.push_back(static_cast<int32_t>(g));
  }
  std::vector<int32_t>& reading = items;
  OrderForReading(boxes, reading);
  std::vector<int32_t> rank(groups.size(), -1);
  regions.clear();
  for (size_t k = 0; k < reading.size(); ++k) {
    rank[reading[k]] = static_cast<int32_t>(k);
    Region r;
    r.box = groups[reading[k]].box;
    r.kind = INKLAYOUT_REGION_TEXT;
    r.order = static_cast<int32_t>(k);
    regions.push_back(r);
  }
  for (TextLine& line : lines) line.region = rank[line.region];
}

}  // namespace structure
}  // namespace inklayout
