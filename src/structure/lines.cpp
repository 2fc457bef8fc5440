// Text lines. Marks are taken from left to right; each joins the open line whose band (the mean
// top and bottom of its marks) it overlaps most, when the gap to that line's end is small
// against the text height. Tall marks, which may be letters of two lines touching, come after
// the rest: those that cover two lines widen them, the others join as any mark. Pieces of one
// band are then joined, small marks join the line beside them and specks are dropped.
#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "platform/bits.h"
#include "platform/counting_sort.h"
#include "structure/line_parts.h"

namespace inklayout {
namespace structure {
namespace {

// Rows of band tops that share one list of open lines: a search skips empty rows four at a time.
constexpr int32_t kRowsPerList = 4;

// How many of its latest marks a line's band follows, and the weight of the latest after n
// marks, 1 / min(n, kBandMemory), without a division per mark.
constexpr int32_t kBandMemory = 6;
constexpr double kBandWeight[kBandMemory + 1] = {0.0, 1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6};

// The marks that make lines, and the tall ones that come after them, each by left edge.
struct MarkOrder {
  std::vector<int32_t> marks, tall;
};

// The open lines that can still grow, listed by the row where their band starts: a mark looks
// only at the rows where a band that can overlap it starts. The lists are linked through the
// lines, so a band that moves costs no allocation, and a bit for each list that holds a line
// lets a search step over empty ones a word at a time. Lines waiting to be listed come in, by
// their left edge, when the first mark that may reach them comes.
struct OpenLineIndex {
  struct Link {
    int32_t next = -1, previous = -1;
    int32_t row = -1;  // -1: not listed
  };
  std::vector<int32_t> firstAt;  // by list, -1 when empty
  // By list: the lowest row a band listed there since it was last empty reaches, so that a
  // mark below all of them, which overlaps none, passes the list by.
  std::vector<int32_t> lowestAt;
  std::vector<Link> links;  // by line
  std::vector<uint64_t> held;
  std::vector<int32_t> waiting;
  size_t nextWaiting = 0;
};

// What a mark or a line reads of the rules, the same for every one of its height: worked out
// once for each height, as a page has tens of thousands of marks and a few dozen heights. The
// products that are compared with whole pixels are held as the whole bound that compares the
// same way.
struct HeightMeasures {
  int32_t above = 0;      // a mark: how far above its top a band that may overlap it starts
  int32_t reach = 0;      // a mark: the reach of a line no taller than it and the text
  int32_t farthest = 0;   // a mark: past its right edge, the farthest a line it may join starts
  int32_t closed = 0;     // a mark: a line further left than this no later mark reaches
  int32_t need = 0;       // the least overlap with a band when this is the lower of the two
  int32_t partner = 0;    // the tallest mark or band that may go with this one
  int32_t ownReach = 0;   // a line: its reach, when it is taller than the mark and the text
  int32_t ownClosed = 0;  // a line: so, further from the mark than this, no later mark reaches it
};

// What the steps that join marks into lines share.
struct LineJoin {
  const LinePage& page;
  const Rules& rules;
  const VerticalRules& verticalRules;
  const std::vector<Comp>& comps;
  std::vector<Open> open;
  OpenLineIndex index;
  std::vector<uint8_t> gapRoom;                    // for the column gap tests
  std::vector<std::pair<int32_t, double>> beside;  // the lines a mark may join, with their overlap
  std::vector<HeightMeasures> byHeight;            // by height, up to a few text heights
  int32_t heights = 0;                             // how many it holds
  // Of the rules, as each mark reads them.
  double jumpGap = 0.0, jumpType = 0.0, gapTest = 0.0;
  bool bandsMustOverlap = true;  // a mark joins no band it does not overlap
};

// The measures of a mark or band of height v.
HeightMeasures WorkOutHeight(const LinePage& page, const Rules& rules, int32_t v) {
  const double ratio = rules.line_height_ratio, maxGap = rules.line_max_gap;
  HeightMeasures m;
  m.above = Times(ratio, v);
  const int32_t least = std::max(v, page.h), most = std::max(least, std::min(page.height, m.above));
  m.reach = Times(maxGap, least);
  m.farthest = std::max(m.reach, Times(maxGap, most));
  m.closed = FloorBound(ratio * m.reach);
  m.need = CeilBound(rules.line_band_overlap * v);
  m.partner = FloorBound(ratio * v);
  m.ownReach = Times(maxGap, v);
  m.ownClosed = FloorBound(ratio * m.ownReach);
  return m;
}

void FillHeights(LineJoin& join) {
  join.heights = static_cast<int32_t>(join.byHeight.size());
  for (size_t v = 0; v < join.byHeight.size(); ++v)
    join.byHeight[v] = WorkOutHeight(join.page, join.rules, static_cast<int32_t>(v));
}

// The measures of height `v`: from the table when it holds that height (`spare` is the
// caller's, for those it does not).
const HeightMeasures& MeasuresOf(const LineJoin& join, int32_t v, HeightMeasures& spare) {
  if (static_cast<uint32_t>(v) < static_cast<uint32_t>(join.heights)) return join.byHeight[static_cast<size_t>(v)];
  spare = WorkOutHeight(join.page, join.rules, v);
  return spare;
}

// Marks of up to the tall-mark height make the lines; taller ones come after, so that a mark
// where letters of two lines touch cannot join the two. Each set by left edge, marks of one
// edge in the order they were found (top first): counted into place, as edges are columns.
MarkOrder SortMarks(const LinePage& page, const Rules& rules, const std::vector<Comp>& comps) {
  MarkOrder order;
  order.marks.reserve(comps.size());
  const int32_t tallest = FloorBound(rules.line_tall_mark * page.h);
  const Comp* const all = comps.data();
  for (int32_t i = 0, n = static_cast<int32_t>(comps.size()); i < n; ++i) {
    const Comp& c = all[i];
    if (c.kind == kDash) order.marks.push_back(i);
    if (c.kind != kText) continue;
    (Height(c.box) > tallest ? order.tall : order.marks).push_back(i);
  }
  auto left = [&](int32_t i) { return comps[i].box.left; };
  std::vector<int32_t> start, sorted;
  OrderByKey(order.marks, page.width, left, start, sorted);
  OrderByKey(order.tall, page.width, left, start, sorted);
  return order;
}

// Lists a line at the row where its band starts.
void Place(LineJoin& join, int32_t line) {
  OpenLineIndex& index = join.index;
  const int32_t y = std::min(std::max(join.open[line].bandTop(), 0), join.page.height - 1);
  int32_t& first = index.firstAt[y / kRowsPerList];
  int32_t& lowest = index.lowestAt[y / kRowsPerList];
  lowest = first == -1 ? join.open[line].bandBottom() : std::max(lowest, join.open[line].bandBottom());
  index.links[line] = OpenLineIndex::Link{first, -1, y};
  if (first != -1) index.links[first].previous = line;
  first = line;
  index.held[y / kRowsPerList / 64] |= uint64_t{1} << (y / kRowsPerList % 64);
}

// Takes a line off its list: it moved, or no mark can reach it any more.
void Unlist(OpenLineIndex& index, int32_t line) {
  OpenLineIndex::Link& link = index.links[line];
  if (link.previous != -1) {
    index.links[link.previous].next = link.next;
  } else {
    const int32_t list = link.row / kRowsPerList;
    index.firstAt[list] = link.next;
    if (link.next == -1) index.held[list / 64] &= ~(uint64_t{1} << (list % 64));
  }
  if (link.next != -1) index.links[link.next].previous = link.previous;
  link.row = -1;
}

// The first list from `list` on that holds a line, or last + 1 when none up to `last` does.
int32_t NextHeld(const OpenLineIndex& index, int32_t list, int32_t last) {
  while (list <= last) {
    const uint64_t word = index.held[list / 64] >> (list % 64);
    if (word != 0) return std::min(list + TrailingZeros(word), last + 1);
    list = (list | 63) + 1;
  }
  return last + 1;
}

// Lists every line again, closed or not, to be listed when the marks' reach comes to `key`
// (in order of it, the marks coming from left to right).
template <class Key>
void Relist(LineJoin& join, Key key) {
  OpenLineIndex& index = join.index;
  std::fill(index.firstAt.begin(), index.firstAt.end(), -1);
  std::fill(index.held.begin(), index.held.end(), 0);
  for (OpenLineIndex::Link& link : index.links) link.row = -1;
  index.waiting.resize(join.open.size());
  for (size_t k = 0; k < join.open.size(); ++k) index.waiting[k] = static_cast<int32_t>(k);
  // Keys left of the page are all reached by the first mark; those right of it are listed with
  // the lines at its edge, early, which only costs their tests.
  const int32_t width = join.page.width;
  OrderByKey(index.waiting, width + 2, [&](int32_t k) { return std::min(std::max(key(k), -1), width) + 1; });
  index.nextWaiting = 0;
}

// A mark joins a line: its box grows, and its band follows the mark (a dash carries a line
// but sets no band, unless it starts one).
void AddMark(LineJoin& join, int32_t line, const Comp& c) {
  Open& o = join.open[line];
  o.box.left = std::min(o.box.left, c.box.left);
  o.box.top = std::min(o.box.top, c.box.top);
  o.box.right = std::max(o.box.right, c.box.right);
  o.box.bottom = std::max(o.box.bottom, c.box.bottom);
  if (c.kind == kDash && o.count > 0) return;
  const int32_t before = o.count > 0 ? o.bandTop() : INT32_MIN, heightBefore = o.bandHeight();
  o.sumTop += c.box.top;
  o.sumBottom += c.box.bottom;
  ++o.count;
  const double weight = kBandWeight[std::min(o.count, kBandMemory)];
  o.top += (c.box.top - o.top) * weight;
  o.bottom += (c.box.bottom - o.bottom) * weight;
  o.bandTopRow = static_cast<int32_t>(o.top);
  o.bandBottomRow = static_cast<int32_t>(o.bottom + 0.5);
  if (o.count == 1 || o.bandHeight() != heightBefore) {
    HeightMeasures spare;
    const HeightMeasures& own = MeasuresOf(join, o.bandHeight(), spare);
    o.need = own.need;
    o.partner = own.partner;
    o.reach = own.ownReach;
    o.closed = own.ownClosed;
  }
  const int32_t row = join.index.links[line].row;
  if (row == -1) return;
  if (o.bandTop() != before) {
    Unlist(join.index, line);
    Place(join, line);
  } else {
    int32_t& lowest = join.index.lowestAt[row / kRowsPerList];
    lowest = std::max(lowest, o.bandBottomRow);
  }
}

// The lines a mark may join: bands it overlaps by the overlap rule, of a height within the
// height ratio of its own, whose end is within a line's reach (the maximal gap, of the larger
// of line, mark and text heights). A line that ends further left than the ratio times its
// reach, which no later mark's reach is (being at most the ratio taller than the line), is
// closed.
void FindBeside(LineJoin& join, const Comp& c) {
  const int32_t ch = Height(c.box);
  HeightMeasures spare;
  const HeightMeasures& mark = MeasuresOf(join, ch, spare);
  join.beside.clear();
  // Lines waiting come in as the mark's reach comes to them: a line the mark may join is no
  // taller than the ratio times the mark, which bounds its reach.
  OpenLineIndex& index = join.index;
  if (index.nextWaiting < index.waiting.size()) {
    const int64_t farthest = int64_t{c.box.right} + mark.farthest;
    for (; index.nextWaiting < index.waiting.size() && join.open[index.waiting[index.nextWaiting]].box.left <= farthest;
         ++index.nextWaiting)
      Place(join, index.waiting[index.nextWaiting]);
  }
  // A band that overlaps the mark starts above its bottom and (being at most the ratio times
  // its height) below its top less that. The lists that hold a line are read off their bits a
  // word at a time; taking a line off its list changes no bit but the list's own.
  const int32_t from = std::max(c.box.top - mark.above, 0), to = std::min(c.box.bottom, join.page.height);
  if (from >= to) return;
  const int32_t markHeight = std::max(ch, join.page.h);
  const uint32_t firstList = static_cast<uint32_t>(from) / uint32_t{kRowsPerList};
  const uint32_t lastList = static_cast<uint32_t>(to - 1) / uint32_t{kRowsPerList};
  const OpenLineIndex::Link* links = index.links.data();
  const Open* open = join.open.data();
  auto lookAt = [&](uint32_t list) {
    if (join.bandsMustOverlap && index.lowestAt[list] <= c.box.top) return;
    for (int32_t k = index.firstAt[list], next = -1; k != -1; k = next) {
      next = links[k].next;
      if (links[k].row < from || links[k].row >= to) continue;
      const Open& line = open[k];
      // Most lines are no taller than the mark and the text: their reach is the mark's.
      const int32_t lh = line.bandHeight();
      const bool taller = lh > markHeight;
      const int32_t reach = taller ? line.reach : mark.reach;
      const int32_t gap = c.box.left - line.box.right;
      if (gap > reach) {
        if (gap > (taller ? line.closed : mark.closed)) Unlist(index, k);
        continue;
      }
      // The tall marks come last, so a line may also start after the mark.
      if (line.box.left - c.box.right > reach) continue;
      const int32_t overlap = std::min(c.box.bottom, line.bandBottom()) - std::max(c.box.top, line.bandTop());
      if (lh < ch ? (lh <= 0 || overlap < line.need) : (ch <= 0 || overlap < mark.need)) continue;
      if (ch > line.partner || lh > mark.partner) continue;
      join.beside.push_back({k, double(overlap) / std::max(ch, lh)});
    }
  };
  // Most marks' lists lie within 64 of the first: their bits are read as one word.
  const uint32_t after = lastList - firstList;
  if (after < 64) {
    const uint32_t word = firstList / 64, shift = firstList % 64;
    uint64_t bits = index.held[word] >> shift;
    if (shift != 0 && word + 1 < index.held.size()) bits |= index.held[word + 1] << (64 - shift);
    bits &= ~uint64_t{0} >> (63 - after);
    for (; bits != 0; bits &= bits - 1) lookAt(firstList + static_cast<uint32_t>(TrailingZeros(bits)));
    return;
  }
  for (uint32_t word = firstList / 64; word <= lastList / 64; ++word) {
    uint64_t bits = index.held[word];
    if (word == firstList / 64) bits &= ~uint64_t{0} << (firstList % 64);
    if (word == lastList / 64) bits &= ~uint64_t{0} >> (63 - lastList % 64);
    for (; bits != 0; bits &= bits - 1) lookAt(word * 64 + static_cast<uint32_t>(TrailingZeros(bits)));
  }
}

// Of the lines beside the mark, the one it overlaps most (the first on a tie) that no test
// keeps apart from it; -1 when none. A line of text does not reach past the marks of another
// line on the mark's band: across a gutter no wider than a word gap, the next column's first
// letters make a line of their own that the rest of its word joins, and the pieces are weighed
// as one line at the end. Not in large type, whose letter gaps are as wide as such a gutter.
// Nor across a vertical rule, nor across white running down between columns.
int32_t ChooseLine(LineJoin& join, const Comp& c) {
  const Rules& rules = join.rules;
  const double jumpGap = join.jumpGap, jumpType = join.jumpType, gapTest = join.gapTest;
  int32_t best = -1;
  double bestScore = 0.0;
  for (const auto& [k, score] : join.beside) {
    // A line that could not win needs none of the tests that follow (the column gap's is dear).
    if (!(score > bestScore || (score == bestScore && best != -1 && k < best))) continue;
    const Open& candidate = join.open[k];
    const Box& line = candidate.box;
    const Box band{line.left, candidate.bandTop(), line.right, candidate.bandBottom()};
    bool jumps = false;
    if (c.box.left - line.right > jumpGap && Height(band) <= jumpType) {
      for (size_t m = 0; m < join.beside.size() && !jumps; ++m) {
        const Open& o = join.open[join.beside[m].first];
        if (join.beside[m].first == k || o.box.left < line.right || o.box.right > c.box.left) continue;
        const Box oband{o.box.left, o.bandTop(), o.box.right, o.bandBottom()};
        jumps = OverlapY(band, oband) >= rules.line_band_overlap * std::min(Height(band), Height(oband));
      }
    }
    if (jumps) continue;
    if (RuleBetween(join.verticalRules, line, c.box) ||
        (line.left > c.box.right && RuleBetween(join.verticalRules, c.box, line)))
      continue;
    if (c.box.left - line.right > gapTest &&
        ColumnGap(join.page, rules, line.right, c.box.left, band.top, band.bottom, join.gapRoom))
      continue;
    if (line.left - c.box.right > gapTest &&
        ColumnGap(join.page, rules, c.box.right, line.left, band.top, band.bottom, join.gapRoom))
      continue;
    bestScore = score;
    best = k;
  }
  return best;
}

// A mark joins the line it chooses, or starts one.
void JoinMark(LineJoin& join, int32_t i) {
  const Comp& c = join.comps[i];
  FindBeside(join, c);
  int32_t best = ChooseLine(join, c);
  const bool starts = best == -1;
  if (starts) {
    best = static_cast<int32_t>(join.open.size());
    Open line;
    line.box = c.box;
    join.open.push_back(line);
    join.index.links.emplace_back();
  }
  AddMark(join, best, c);
  if (starts) Place(join, best);
}

// A tall mark that covers most of the band of two lines or more, beside them, is letters of
// those lines touching: each of those lines reaches across it, no more (their bands and
// heights stay as they are), so that a word whose letters all touch the line below does not
// leave a gap in its own line. Nor across a rule: letters on its other side belong to another
// column's lines. Such a band starts above the mark's bottom and less than the tallest band
// above its top. The marks that cover fewer lines are returned, to join as any mark.
std::vector<int32_t> WidenAcrossTallMarks(LineJoin& join, const std::vector<int32_t>& tall) {
  const Rules& rules = join.rules;
  int32_t tallestBand = 0;
  for (const Open& line : join.open) tallestBand = std::max(tallestBand, line.bandHeight());
  // A tall mark reaches a line that starts up to the line's reach after it.
  auto reachOf = [&](const Open& line) { return Times(rules.line_tall_reach, line.bandHeight()); };
  Relist(join, [&](int32_t k) { return join.open[k].box.left - reachOf(join.open[k]); });
  OpenLineIndex& index = join.index;
  std::vector<int32_t> rest, covered;
  for (int32_t i : tall) {
    const Comp& c = join.comps[i];
    covered.clear();
    for (; index.nextWaiting < index.waiting.size(); ++index.nextWaiting) {
      const Open& line = join.open[index.waiting[index.nextWaiting]];
      if (line.box.left - reachOf(line) > c.box.right) break;
      Place(join, index.waiting[index.nextWaiting]);
    }
    const int32_t from = std::max(c.box.top - tallestBand, 0), to = std::min(c.box.bottom, join.page.height);
    const int32_t last = from < to ? (to - 1) / kRowsPerList : -1;
    for (int32_t list = NextHeld(index, from / kRowsPerList, last); list <= last;
         list = NextHeld(index, list + 1, last)) {
      for (int32_t k = index.firstAt[list], next = -1; k != -1; k = next) {
        next = index.links[k].next;
        if (index.links[k].row < from || index.links[k].row >= to) continue;
        const Open& line = join.open[k];
        const int32_t reach = reachOf(line);
        // A line the marks have passed grows no more in this pass.
        if (c.box.left > line.box.right + reach) {
          Unlist(index, k);
          continue;
        }
        if (c.box.right + reach < line.box.left) continue;
        if (RuleBetween(join.verticalRules, line.box, c.box) || RuleBetween(join.verticalRules, c.box, line.box))
          continue;
        const Box band{line.box.left, line.bandTop(), line.box.right, line.bandBottom()};
        if (OverlapY(c.box, band) < rules.line_tall_cover * line.bandHeight()) continue;
        covered.push_back(k);
      }
    }
    if (covered.size() < 2) {
      rest.push_back(i);
      continue;
    }
    for (int32_t k : covered) {
      Open& line = join.open[k];
      line.box.left = std::min(line.box.left, c.box.left);
      line.box.right = std::max(line.box.right, c.box.right);
    }
  }
  return rest;
}

void ToTextLines(const std::vector<Open>& open, std::vector<TextLine>& lines) {
  lines.clear();
  lines.reserve(open.size());
  for (const Open& o : open) {
    if (o.count == 0) continue;
    TextLine l;
    l.box = o.box;
    l.height = o.meanBottom() - o.meanTop();
    l.bandTop = o.meanTop();
    l.bandBottom = o.meanBottom();
    l.count = o.count;
    lines.push_back(l);
  }
}

}  // namespace

void BuildTextLines(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps, int32_t h,
                    const Rules& rules, std::vector<TextLine>& lines) {
  LinePage page;
  page.rows = rows;
  page.width = width;
  page.height = height;
  page.h = h;
  const MarkOrder order = SortMarks(page, rules, comps);
  const VerticalRules verticalRules = FindVerticalRules(comps, width);
  LineJoin join{page, rules, verticalRules, comps, {}, {}, {}, {}, {}, {}};
  join.byHeight.resize(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(int64_t{4} * h, 0), height)) + 1);
  FillHeights(join);
  join.jumpGap = rules.line_jump_gap * h;
  join.jumpType = rules.line_jump_type * h;
  join.gapTest = rules.line_gap_test * h;
  const int32_t lists = (height + kRowsPerList - 1) / kRowsPerList;
  join.index.firstAt.assign(static_cast<size_t>(lists), -1);
  join.index.lowestAt.assign(static_cast<size_t>(lists), 0);
  join.bandsMustOverlap = rules.line_band_overlap > 0.0;
  join.index.held.assign(static_cast<size_t>((lists + 63) / 64), 0);
  // Marks in this order lie all over the list of marks: each is asked for a few marks ahead.
  constexpr size_t kAhead = 8;
  for (size_t n = 0; n < order.marks.size(); ++n) {
    if (n + kAhead < order.marks.size()) PrefetchForRead(&comps[order.marks[n + kAhead]]);
    JoinMark(join, order.marks[n]);
  }
  // Bands stay where they are until the tall marks have widened the lines they cover.
  const std::vector<int32_t> rest = WidenAcrossTallMarks(join, order.tall);
  Relist(join, [&](int32_t k) { return join.open[k].box.left; });
  for (int32_t i : rest) JoinMark(join, i);
  JoinPieces(page, rules, verticalRules, join.open);
  ToTextLines(join.open, lines);
  JoinSmallMarks(page, rules, comps, lines);
  DropSpecks(page, rules, lines);
}

}  // namespace structure
}  // namespace inklayout
