// Text regions and reading order. Lines are taken from the top; each joins the region whose last
// line lies just above it, overlaps it across and has text of about its height. A gap wider than
// the line spacing, a change of text height, a rule between them or a paragraph's indent starts
// a new region. Regions are then joined where a frame, a table or an overlap says they are one
// (region_joins.cpp), and put in reading order by XY-cuts (reading_order.cpp): across at the
// first gap from the top that no region spans (a heading above columns comes before them), else
// down at the first gap from the left (columns left to right), else down the gap between
// columns that the fewest regions straddle.
#include <algorithm>

#include "structure/box_grid.h"
#include "structure/regions.h"

namespace inklayout {
namespace structure {
namespace {

// The lines a line may stand under: those that start before it from the top, within reach
// above it. Where many lines start within reach (a page of scanner noise), they are looked for
// among the lines filed where they lie instead, which finds the same ones.
struct LineSearch {
  const std::vector<TextLine>& lines;
  std::vector<int32_t> order, place;  // the lines by their top edges, and each one's place there
  BoxGrid grid;
  bool filed = false;
  std::vector<int32_t> seen, near;
};

// The nearest line above the line at place n of the order that overlaps it across, -1 when
// there is none. Of equally low ones the last in that order is taken, the first a scan up from
// the line meets.
int32_t LineAbove(LineSearch& s, size_t n, int32_t h, const Box& bounds, const Rules& rules) {
  const std::vector<TextLine>& lines = s.lines;
  const TextLine& line = lines[s.order[n]];
  const int32_t reach = line.box.top - Times(rules.region_search_above, std::max(h, line.height));
  const auto within = std::lower_bound(s.order.begin(), s.order.begin() + n, reach,
                                       [&](int32_t k, int32_t top) { return lines[k].box.top < top; });
  const int32_t* first = s.order.data() + (within - s.order.begin());
  const int32_t* last = s.order.data() + n;
  if (last - first > 256) {
    if (!s.filed) s.grid = MakeGrid(bounds, 8 * h, lines.size(), [&](size_t i) { return &lines[i].box; });
    s.filed = true;
    s.near.clear();
    Near(s.grid, Box{line.box.left, reach, line.box.right, line.box.top}, [&](int32_t k) {
      if (s.seen[k] == static_cast<int32_t>(n)) return;
      s.seen[k] = static_cast<int32_t>(n);
      if (s.place[k] < static_cast<int32_t>(n) && lines[k].box.top >= reach) s.near.push_back(k);
    });
    first = s.near.data();
    last = first + s.near.size();
  }
  int32_t above = -1;
  const int32_t bandReach = line.bandTop + Times(rules.region_band_overlap, line.height);
  for (const int32_t* k = first; k != last; ++k) {
    const TextLine& p = lines[*k];
    if (p.bandBottom > bandReach || p.bandTop >= line.bandTop) continue;
    if (OverlapX(line.box, p.box) < rules.region_overlap_across * std::min(Width(line.box), Width(p.box))) continue;
    if (above == -1 || p.box.bottom > lines[above].box.bottom ||
        (p.box.bottom == lines[above].box.bottom && s.place[*k] > s.place[above]))
      above = *k;
  }
  return above;
}

// The page's rules (separators), filed by where they lie when there are many, so that those
// between two lines are looked for near them alone.
struct RuleSearch {
  std::vector<Box> boxes;
  BoxGrid grid;
  bool filed = false;
};

RuleSearch FindRules(const std::vector<Region>& nonText, int32_t h) {
  RuleSearch s;
  for (const Region& r : nonText) {
    if (r.kind == INKLAYOUT_REGION_SEPARATOR) s.boxes.push_back(r.box);
  }
  if (s.boxes.size() > 32) {
    Box bounds = s.boxes[0];
    for (const Box& b : s.boxes) bounds = Union(bounds, b);
    s.grid = MakeGrid(bounds, 8 * h, s.boxes.size(), [&](size_t k) { return &s.boxes[k]; });
    s.filed = true;
  }
  return s;
}

// A rule that runs between two lines: below the middle of the upper, above the middle of the
// lower, and across both. Such a rule starts in the box across the upper line between the two
// middles.
bool RuleBetween(const Box& above, const Box& below, const RuleSearch& s) {
  const int32_t from = above.top + Height(above) / 2, to = below.top + Height(below) / 2;
  auto between = [&](const Box& r) {
    return r.top >= from && r.bottom <= to && OverlapX(r, above) > 0 && OverlapX(r, below) > 0;
  };
  if (!s.filed) return std::any_of(s.boxes.begin(), s.boxes.end(), between);
  if (from > to) return false;
  bool found = false;
  Near(s.grid, Box{above.left, from, above.right, to}, [&](int32_t k) { found = found || between(s.boxes[k]); });
  return found;
}

// Whether a line goes on in the block of the line `last` it stands under: near enough below
// it, in type of about the block's height, with no rule between them, and not a paragraph's
// indented first line.
bool GoesOn(const TextLine& line, const TextLine& last, const Group& group, const RuleSearch& ruled,
            const Rules& rules) {
  const int32_t gap = line.box.top - last.box.bottom;
  if (gap > rules.region_line_gap * std::max(line.height, last.height)) return false;
  const double change = rules.region_height_change;
  if (line.height > change * group.height || group.height > change * line.height) return false;
  if (RuleBetween(last.box, line.box, ruled)) return false;
  // A first line indented against its block's left edge, under a line that is not and that
  // ends short of the block's right edge (the last line of a paragraph), starts a paragraph.
  // Under a full line, an indent is a list item's or a verse's next line.
  const int32_t indent = Times(rules.region_indent, line.height);
  const bool indented = line.box.left - group.box.left > indent &&
                        last.box.left - group.box.left <= Times(rules.region_indent_flush, indent) &&
                        Width(line.box) > rules.region_indent_width * Width(group.box) &&
                        group.box.right - last.box.right >= rules.region_short_line * line.height;
  return !indented;
}

}  // namespace

void GroupLines(std::vector<TextLine>& lines, const std::vector<Region>& nonText, int32_t h, const Rules& rules,
                Blocks& blocks) {
  LineSearch search{lines, {}, {}, {}, false, {}, {}};
  search.order.resize(lines.size());
  search.place.resize(lines.size());
  search.seen.assign(lines.size(), -1);
  for (size_t i = 0; i < lines.size(); ++i) search.order[i] = static_cast<int32_t>(i);
  std::sort(search.order.begin(), search.order.end(),
            [&](int32_t a, int32_t b) { return lines[a].box.top < lines[b].box.top; });
  for (size_t n = 0; n < search.order.size(); ++n) search.place[search.order[n]] = static_cast<int32_t>(n);

  const RuleSearch ruled = FindRules(nonText, h);
  std::vector<Group>& groups = blocks.groups;
  for (size_t n = 0; n < search.order.size(); ++n) {
    TextLine& line = lines[search.order[n]];
    const int32_t above = LineAbove(search, n, h, blocks.bounds, rules);
    int32_t best = -1;
    if (above != -1 && GoesOn(line, lines[above], groups[lines[above].region], ruled, rules))
      best = lines[above].region;
    if (best == -1) {
      best = static_cast<int32_t>(groups.size());
      Group group;
      group.box = line.box;
      groups.push_back(group);
    }
    Group& group = groups[best];
    group.box = Union(group.box, line.box);
    group.last = search.order[n];
    group.sumHeight += line.height;
    ++group.count;
    group.height = static_cast<int32_t>(group.sumHeight / group.count);
    line.region = best;
  }
}

void BuildRegions(std::vector<TextLine>& lines, const std::vector<Region>& nonText, int32_t h, int32_t width,
                  int32_t height, const Rules& rules, std::vector<Region>& regions) {
  Blocks blocks;
  blocks.bounds = lines.empty() ? Box{0, 0, 0, 0} : lines[0].box;
  for (const TextLine& line : lines) blocks.bounds = Union(blocks.bounds, line.box);
  GroupLines(lines, nonText, h, rules, blocks);
  blocks.into.resize(blocks.groups.size());
  for (size_t g = 0; g < blocks.groups.size(); ++g) blocks.into[g] = static_cast<int32_t>(g);
  JoinFramedText(nonText, width, height, rules, blocks);
  const std::vector<uint8_t> cell = FindTableCells(h, rules, blocks);
  JoinTableCells(cell, h, rules, blocks);
  JoinLabelColumns(lines, cell, rules, blocks);
  AbsorbOverlappedBlocks(h, rules, blocks);

  // Each line's block is its set's root; the roots in reading order are the regions.
  const size_t count = blocks.groups.size();
  std::vector<Box> boxes(count);
  std::vector<int32_t> reading;
  for (size_t g = 0; g < count; ++g) {
    blocks.into[g] = RootOf(blocks, static_cast<int32_t>(g));
    boxes[g] = blocks.groups[g].box;
    if (blocks.into[g] == static_cast<int32_t>(g)) reading.push_back(static_cast<int32_t>(g));
  }
  OrderForReading(boxes, reading);
  std::vector<int32_t> rank(count, -1);
  regions.clear();
  for (size_t k = 0; k < reading.size(); ++k) {
    rank[reading[k]] = static_cast<int32_t>(k);
    Region r;
    r.box = blocks.groups[reading[k]].box;
    r.kind = INKLAYOUT_REGION_TEXT;
    r.order = static_cast<int32_t>(k);
    regions.push_back(r);
  }
  for (TextLine& line : lines) line.region = rank[blocks.into[line.region]];
}

}  // namespace structure
}  // namespace inklayout
