// Small marks (dots, accents, commas) join the line whose band they touch or sit just above or
// below, within its span; so do lines of a mark or two smaller than text (a comma or a quote
// left alone). What is left of a mark or two, flat or narrow, is a speck, not a line.
#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "platform/counting_sort.h"
#include "structure/line_parts.h"

namespace inklayout {
namespace structure {
namespace {

// The lines by the top of their band, so that only those within reach of a mark are looked at,
// and by strips across the page: a line is listed, in that order, in every strip its reach
// crosses (its span widened by its reach sideways, and by a margin for the marks it takes
// meanwhile), so that a mark looks only at the lines of the strips it lies in. Lines of large
// type, whose reach up and down is long, are listed apart. A line that grows past its margin
// is listed again in the strips its reach has come to, in cells of rows by the top of its band.
//
// The strips, the margin and the split by type size are the index's, not thresholds: they
// change which lines a mark looks at, never which it takes. The strips' floor of 8 pixels keeps
// them from being a few pixels wide at a small working scale, which would list each line in
// many strips.
// A line as a strip lists it: the top of its band beside it, so that a search by band reads
// the strip alone.
struct StripLine {
  int32_t bandTop = 0;
  int32_t line = 0;
};

struct SmallMarkIndex {
  int32_t width = 0, strip = 1, strips = 1, tallest = 0, tallestLarge = 0;
  std::vector<int32_t> side;                    // by line: its reach sideways
  std::vector<int32_t> within;                  // by line: the farthest up or down it takes a mark
  std::vector<int32_t> reachLeft, reachRight;   // by line: the reach its strips were listed for
  std::vector<int32_t> stripStart, largeStart;  // strip s: inStrip[stripStart[s]] to [stripStart[s + 1]]
  std::vector<StripLine> inStrip, largeIn;      // and the same for large type
  std::vector<int32_t> stripCursor, largeCursor;  // by strip: where its last search by band began
  std::vector<int32_t> listedFrom, listedTo;    // by line: the strips it is listed in
  int32_t reach = 0, largeReach = 0;            // the reach up and down of the tallest lines of each kind
  int32_t cellRows = 1, largeCellRows = 1;
  int64_t cellsDown = 1;
  std::unordered_map<int64_t, std::vector<int32_t>> grownIn;  // lines grown past their margin, by cell
  std::vector<int32_t> grownInStrip;  // by strip and kind, as in a cell's key: how many cells hold lines
  int32_t StripOf(int32_t x) const { return std::min(std::max(x, 0), width - 1) / strip; }
  int64_t CellOf(int32_t s, bool largeType, int32_t top) const {
    const int32_t cell = std::max(top, 0) / (largeType ? largeCellRows : cellRows);
    return (int64_t{s} * 2 + (largeType ? 1 : 0)) * cellsDown + cell;
  }
};

constexpr int32_t kLargeTypeHeights = 2;  // lines taller than this many text heights are listed apart
constexpr int32_t kStripHeights = 4, kStripFloor = 8, kMarginHeights = 2;

// How far past its ends a small mark still joins a line, held within the page's width (any
// reach that wide or wider takes the same marks).
int32_t SideReach(const Rules& rules, const TextLine& l, int32_t width) {
  return std::min(std::max(Times(rules.line_small_side, l.height), -width - 1), width + 1);
}

// The lines given, strip by strip in their order.
void ListByStrips(const SmallMarkIndex& index, const std::vector<TextLine>& lines, const std::vector<int32_t>& listed,
                  std::vector<int32_t>& start, std::vector<StripLine>& in) {
  start.assign(static_cast<size_t>(index.strips) + 1, 0);
  for (int32_t k : listed) {
    for (int32_t s = index.listedFrom[k]; s <= index.listedTo[k]; ++s) ++start[s + 1];
  }
  for (int32_t s = 0; s < index.strips; ++s) start[s + 1] += start[s];
  in.resize(static_cast<size_t>(start[index.strips]));
  std::vector<int32_t> cursor(start.begin(), start.end() - 1);
  for (int32_t k : listed) {
    for (int32_t s = index.listedFrom[k]; s <= index.listedTo[k]; ++s) in[cursor[s]++] = StripLine{lines[k].bandTop, k};
  }
}

void IndexLines(const LinePage& page, const Rules& rules, const std::vector<TextLine>& lines, SmallMarkIndex& index) {
  index.width = std::max(page.width, 1);
  index.tallest = kLargeTypeHeights * page.h;
  std::vector<int32_t> byTop, large;
  for (size_t k = 0; k < lines.size(); ++k) {
    (lines[k].height > index.tallest ? large : byTop).push_back(static_cast<int32_t>(k));
  }
  auto bandTop = [&](int32_t k) { return std::min(std::max(lines[k].bandTop, 0), page.height); };
  std::vector<int32_t> start, sorted;
  OrderByKey(byTop, page.height + 1, bandTop, start, sorted);
  OrderByKey(large, page.height + 1, bandTop, start, sorted);
  index.tallestLarge = 0;
  for (int32_t k : large) index.tallestLarge = std::max(index.tallestLarge, lines[k].height);
  index.strip = std::max(kStripFloor, kStripHeights * page.h);
  index.strips = (index.width + index.strip - 1) / index.strip;
  const int32_t margin = kMarginHeights * page.h;
  index.side.resize(lines.size());
  index.within.resize(lines.size());
  index.reachLeft.resize(lines.size());
  index.reachRight.resize(lines.size());
  index.listedFrom.resize(lines.size());
  index.listedTo.resize(lines.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    const int32_t side = index.side[k] = SideReach(rules, lines[k], page.width);
    index.within[k] = FloorBound(rules.line_small_reach * lines[k].height);
    index.reachLeft[k] = lines[k].box.left - side - margin;
    index.reachRight[k] = lines[k].box.right + side + margin;
    index.listedFrom[k] = index.StripOf(index.reachLeft[k]);
    index.listedTo[k] = index.StripOf(index.reachRight[k]);
  }
  ListByStrips(index, lines, byTop, index.stripStart, index.inStrip);
  ListByStrips(index, lines, large, index.largeStart, index.largeIn);
  index.stripCursor.assign(static_cast<size_t>(index.strips), 0);
  index.largeCursor.assign(static_cast<size_t>(index.strips), 0);
  index.grownInStrip.assign(static_cast<size_t>(index.strips) * 2, 0);
  auto reachOf = [&](int32_t tallest) {
    return std::min(std::max(Times(rules.line_small_reach, tallest), 0), page.height);
  };
  index.reach = reachOf(index.tallest);
  index.largeReach = reachOf(index.tallestLarge);
  index.cellRows = std::max(1, 3 * index.tallest);
  index.largeCellRows = std::max(1, 3 * index.tallestLarge);
  index.cellsDown = page.height / std::min(index.cellRows, index.largeCellRows) + 2;
}

// A line that took a mark: listed again where its reach has come past its margin.
void ListGrown(const std::vector<TextLine>& lines, int32_t k, SmallMarkIndex& index) {
  const TextLine& l = lines[k];
  const int32_t side = index.side[k];
  if (l.box.left - side >= index.reachLeft[k] && l.box.right + side <= index.reachRight[k]) return;
  const int32_t from = index.StripOf(l.box.left - side), to = index.StripOf(l.box.right + side);
  const bool largeType = l.height > index.tallest;
  auto list = [&](int32_t s) {
    std::vector<int32_t>& cell = index.grownIn[index.CellOf(s, largeType, l.bandTop)];
    if (cell.empty()) ++index.grownInStrip[static_cast<size_t>(s) * 2 + (largeType ? 1 : 0)];
    cell.push_back(k);
  };
  for (int32_t s = from; s < index.listedFrom[k]; ++s) list(s);
  for (int32_t s = index.listedTo[k] + 1; s <= to; ++s) list(s);
  index.listedFrom[k] = std::min(index.listedFrom[k], from);
  index.listedTo[k] = std::max(index.listedTo[k], to);
}

// The first line of a strip's [first, last) whose band starts at `from` or below, searched
// from where the strip's last search began (`cursor`, kept): marks come nearly top first, so
// that the search mostly steps a line or two on or back, rather than halving the whole strip.
template <class Listed>
Listed FirstFrom(Listed first, Listed last, int32_t& cursor, int32_t from) {
  auto byTop = [](const StripLine& listed, int32_t top) { return listed.bandTop < top; };
  Listed at = first + cursor;
  std::ptrdiff_t stride = 1;
  if (at != first && (at - 1)->bandTop >= from) {
    // Every line from `at` on starts at `from` or below: strides that double find the start.
    while (at - first > stride && (at - stride)->bandTop >= from) {
      at -= stride;
      stride *= 2;
    }
    at = std::lower_bound(at - first > stride ? at - stride : first, at, from, byTop);
  } else {
    // Every line before `at` starts above `from`: strides that double find the end of them.
    while (last - at > stride && (at + stride)->bandTop < from) {
      at += stride;
      stride *= 2;
    }
    at = std::lower_bound(at, last - at > stride ? at + stride : last, from, byTop);
  }
  cursor = static_cast<int32_t>(at - first);
  return at;
}

// The line nearest the box that may take it (not `self`), -1 when none: the one whose band is
// nearest, the first of them on a tie. Distances are from the band, not the box, so that an
// accent goes to the letters under it rather than to the descenders of the line above. (A line
// seen twice, in two strips, changes nothing the second time.)
int32_t NearestLine(const std::vector<TextLine>& lines, SmallMarkIndex& index, const Box& b, int32_t self) {
  int32_t best = -1;
  int32_t bestDistance = 0;
  auto consider = [&](int32_t k) {
    const TextLine& l = lines[k];
    if (k == self || l.count == 0) return;
    const int32_t side = index.side[k];
    if (b.right < l.box.left - side || b.left > l.box.right + side) return;
    const int32_t distance = std::max(0, std::max(l.bandTop - b.bottom, b.top - l.bandBottom));
    if (distance > index.within[k]) return;
    if (best == -1 || distance < bestDistance || (distance == bestDistance && k < best)) {
      best = k;
      bestDistance = distance;
    }
  };
  // A band within reach up or down starts no lower than the reach below the box's bottom, nor
  // higher than its height and the reach above the box's top.
  const int32_t reach = index.reach, largeReach = index.largeReach;
  const int32_t from = b.top - index.tallest - reach, to = b.bottom + reach;
  const int32_t largeFrom = b.top - index.tallestLarge - largeReach, largeTo = b.bottom + largeReach;
  const int32_t firstStrip = index.StripOf(b.left), lastStrip = index.StripOf(b.right);
  for (int32_t s = firstStrip; s <= lastStrip; ++s) {
    const auto first = index.inStrip.begin() + index.stripStart[s],
               last = index.inStrip.begin() + index.stripStart[s + 1];
    for (auto n = FirstFrom(first, last, index.stripCursor[s], from); n != last && n->bandTop <= to; ++n)
      consider(n->line);
    if (index.largeStart[s] == index.largeStart[s + 1]) continue;
    const auto firstLarge = index.largeIn.begin() + index.largeStart[s];
    const auto lastLarge = index.largeIn.begin() + index.largeStart[s + 1];
    for (auto n = FirstFrom(firstLarge, lastLarge, index.largeCursor[s], largeFrom);
         n != lastLarge && n->bandTop <= largeTo; ++n)
      consider(n->line);
  }
  if (index.grownIn.empty()) return best;
  auto cells = [&](int32_t s, bool largeType, int32_t top, int32_t bottom) {
    if (index.grownInStrip[static_cast<size_t>(s) * 2 + (largeType ? 1 : 0)] == 0) return;
    for (int64_t key = index.CellOf(s, largeType, top), last = index.CellOf(s, largeType, bottom); key <= last; ++key) {
      const auto found = index.grownIn.find(key);
      if (found == index.grownIn.end()) continue;
      for (int32_t k : found->second) consider(k);
    }
  };
  for (int32_t s = firstStrip; s <= lastStrip; ++s) {
    cells(s, false, from, to);
    cells(s, true, largeFrom, largeTo);
  }
  return best;
}

}  // namespace

void JoinSmallMarks(const LinePage& page, const Rules& rules, const std::vector<Comp>& comps,
                    std::vector<TextLine>& lines) {
  SmallMarkIndex index;
  IndexLines(page, rules, lines, index);
  for (const Comp& c : comps) {
    if (c.kind != kSmall) continue;
    const int32_t best = NearestLine(lines, index, c.box, -1);
    if (best != -1) {
      lines[best].box = Union(lines[best].box, c.box);
      ListGrown(lines, best, index);
    }
  }
  for (int32_t k = 0; k < static_cast<int32_t>(lines.size()); ++k) {
    TextLine& l = lines[k];
    if (l.count > rules.line_lone_marks ||
        (Height(l.box) >= rules.line_lone_height * page.h && Width(l.box) >= rules.line_lone_width * page.h))
      continue;
    const int32_t best = NearestLine(lines, index, l.box, k);
    if (best == -1 || lines[best].count <= l.count) continue;
    lines[best].box = Union(lines[best].box, l.box);
    ListGrown(lines, best, index);
    l.count = 0;
  }
}

void DropSpecks(const LinePage& page, const Rules& rules, std::vector<TextLine>& lines) {
  size_t kept = 0;
  for (const TextLine& l : lines) {
    if (l.count == 0) continue;
    if (l.count <= rules.line_speck_marks &&
        (l.height < rules.line_speck_height * page.h || Width(l.box) < rules.line_speck_width * page.h))
      continue;
    lines[kept++] = l;
  }
  lines.resize(kept);
}

}  // namespace structure
}  // namespace inklayout
