// Text lines. Marks are taken from left to right; each joins the open line whose band (the mean
// top and bottom of its marks) it overlaps most, when the gap to that line's end is small
// against the text height. Small marks (dots, accents, commas) then join the line beside them,
// and lines that ended up overlapping on one row are joined.
#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

#include "platform/bits.h"
#include "structure/stages.h"

namespace inklayout {
namespace structure {
namespace {

// A line's band follows its latest marks (a running mean that forgets), so that a line of a
// page printed or scanned askew keeps its marks; its height is the mean over all of them.
struct Open {
  Box box;
  int64_t sumTop = 0, sumBottom = 0;
  double top = 0.0, bottom = 0.0;
  int32_t count = 0;
  // The band's rows, kept as the mean moves: every mark reads those of the lines around it.
  int32_t bandTopRow = 0, bandBottomRow = 0;
  int32_t bandTop() const { return bandTopRow; }
  int32_t bandBottom() const { return bandBottomRow; }
  int32_t meanTop() const { return static_cast<int32_t>(sumTop / count); }
  int32_t meanBottom() const { return static_cast<int32_t>(sumBottom / count); }
};

// Rows of band tops that share one list of open lines: a search skips empty rows four at a time.
constexpr int32_t kRowsPerList = 4;

// How many of its latest marks a line's band follows, and the weight of the latest after n
// marks, 1 / min(n, kBandMemory), without a division per mark.
constexpr int32_t kBandMemory = 6;
constexpr double kBandWeight[kBandMemory + 1] = {0.0, 1.0, 1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 5, 1.0 / 6};

// The text height is the height of the commonest letters, about half the type's size. A word gap
// is well under it; in narrow justified columns and between letter-spaced words it reaches one
// and a half times the type's size, three text heights. Wider gaps, and narrower ones that white
// runs down through, are between columns. In tenths of a height, so that a reach is whole pixels
// without a conversion.
constexpr int32_t kMaxGap10 = 30;
// Marks taller than this many tenths of the text height may be letters of two lines touching.
constexpr int32_t kTallMark10 = 18;

bool AnyInk(const uint8_t* const* rows, int32_t width, int32_t height, Box b) {
  b.left = std::max(b.left, 0);
  b.top = std::max(b.top, 0);
  b.right = std::min(b.right, width);
  b.bottom = std::min(b.bottom, height);
  if (b.left >= b.right) return false;
  // The bytes the box covers, the first and last masked to its columns.
  const int32_t first = b.left >> 3, last = (b.right - 1) >> 3;
  const uint8_t firstMask = static_cast<uint8_t>(0xFFu >> (b.left & 7));
  const uint8_t lastMask = static_cast<uint8_t>(0xFF00u >> (((b.right - 1) & 7) + 1));
  for (int32_t y = b.top; y < b.bottom; ++y) {
    const uint8_t* row = rows[y];
    if (first == last) {
      if (row[first] & firstMask & lastMask) return true;
      continue;
    }
    if ((row[first] & firstMask) || (row[last] & lastMask)) return true;
    for (int32_t x = first + 1; x < last; ++x)
      if (row[x] != 0) return true;
  }
  return false;
}

// A column gap: a white strip runs on from the gap between the end of the line and the next
// mark through the lines above and below (about five lines each way), as wide as half the gap
// at least, while there are lines of text on both sides of it there (so a short last line of a column
// paragraph does not join the next column). The strip may lie anywhere in the gap, as the edges
// of columns are ragged by a pixel or two. Word gaps do not line up so, and in letter-spaced
// type the white that runs through the gaps between the letters of other lines is narrower.
// `room` is the caller's, kept from one test to the next, as a page makes a thousand or more.
bool ColumnGap(const uint8_t* const* rows, int32_t width, int32_t height, int32_t lineRight, int32_t markLeft,
               int32_t top, int32_t bottom, int32_t h, std::vector<uint8_t>& room) {
  const int32_t pitch = 8 * (bottom - top);
  const int32_t from = std::max(lineRight, 0), to = std::min(markLeft, width);
  const int32_t strip = std::max(std::max(2, h / 2 - 1), (markLeft - lineRight) / 2);
  if (to - from < strip) return false;
  // Text beside the strip: lines of it (runs of rows with ink, each half a text height at
  // least, so that specks do not count) on both sides, and two lines or more on one side at
  // least, so that the letters of one line of large type do not make a column on their own.
  auto lines = [&](int32_t left, int32_t right, int32_t y0, int32_t y1, int32_t most) {
    int32_t count = 0, run = 0;
    for (int32_t y = std::max(y0, 0); y <= std::min(y1, height); ++y) {
      if (y < std::min(y1, height) && AnyInk(rows, width, height, Box{left, y, right, y + 1})) {
        ++run;
        continue;
      }
      if (run * 2 >= h && ++count >= most) break;
      run = 0;
    }
    return count;
  };
  auto beside = [&](int32_t left, int32_t right, int32_t y0, int32_t y1) {
    const int32_t before = lines(lineRight - h, left, y0, y1, 2);
    if (before == 0) return false;
    const int32_t after = lines(right, markLeft + h, y0, y1, 2);
    return after > 0 && before + after >= 3;
  };
  // Columns on both sides: three lines beside the gap on each, most of the lines a pitch holds,
  // as word gaps of the last lines of a page or a paragraph may line up over the white below.
  auto columns = [&](int32_t left, int32_t right, int32_t y0, int32_t y1) {
    return lines(lineRight - h, left, y0, y1, 3) >= 3 && lines(right, markLeft + h, y0, y1, 3) >= 3;
  };
  // The columns of the gap that ink closes a pitch up and a pitch down; then runs of open ones.
  // Failing that, a pitch up or a pitch down alone, with columns of text on both sides there:
  // a heading, a rule or an ornament across both columns closes the gap on one side of their
  // lines only. The columns are kept as bits beside the row's bytes, those outside the gap
  // closed from the start, so that a row's ink closes them a byte at a time. Each side is read
  // once, and no further than it takes to close all but less than a strip.
  const int32_t n = to - from;
  const int32_t firstByte = from >> 3, lastByte = (to - 1) >> 3;
  const size_t bytes = static_cast<size_t>(lastByte - firstByte + 1);
  room.assign(3 * bytes, 0);  // the three sets: up, down and both
  uint8_t *up = room.data(), *down = up + bytes, *both = down + bytes;
  auto close = [&](uint8_t* closed, int32_t y0, int32_t y1) {
    closed[0] |= static_cast<uint8_t>(0xFF00u >> (from & 7));
    closed[bytes - 1] |= static_cast<uint8_t>(0xFFu >> (((to - 1) & 7) + 1));
    int32_t open = n;
    for (int32_t y = std::max(y0, 0); y < std::min(y1, height) && open >= strip; ++y) {
      const uint8_t* row = rows[y] + firstByte;
      for (size_t j = 0; j < bytes; ++j) {
        const uint32_t fresh = row[j] & ~closed[j] & 0xFFu;
        if (fresh == 0) continue;
        closed[j] = static_cast<uint8_t>(closed[j] | fresh);
        open -= CountBits(fresh);
      }
    }
    return open;
  };
  auto openRun = [&](const uint8_t* closed, auto textBeside) {
    for (int32_t x = 0, run = 0; x <= n; ++x) {
      if (x < n && !((closed[((from + x) >> 3) - firstByte] >> (7 - ((from + x) & 7))) & 1)) continue;
      if (x - run >= strip && textBeside(from + run, from + x)) return true;
      run = x + 1;
    }
    return false;
  };
  const bool upOpen = close(up, top - pitch, top) >= strip;
  const bool downOpen = close(down, bottom, bottom + pitch) >= strip;
  if (upOpen && downOpen) {
    int32_t open = n;
    for (size_t j = 0; j < bytes; ++j) {
      both[j] = static_cast<uint8_t>(up[j] | down[j]);
      open -= CountBits(both[j]);
    }
    // The bits outside the gap were closed on both sides and counted once.
    open += CountBits(static_cast<uint8_t>(0xFF00u >> (from & 7))) +
            CountBits(static_cast<uint8_t>(0xFFu >> (((to - 1) & 7) + 1)));
    if (open >= strip && openRun(both, [&](int32_t l, int32_t r) {
          return beside(l, r, top - pitch, top) || beside(l, r, bottom, bottom + pitch);
        }))
      return true;
  }
  return (upOpen && openRun(up, [&](int32_t l, int32_t r) { return columns(l, r, top - pitch, top); })) ||
         (downOpen && openRun(down, [&](int32_t l, int32_t r) { return columns(l, r, bottom, bottom + pitch); }));
}

// The pieces of lines in join order (by left edge), listed by the row where their mean band
// starts, a bucket of rows to a list, each list in join order: a piece reads only the lists
// where a band that overlaps its own can start. Positions in the join order stand for pieces.
struct PieceIndex {
  int32_t rowsPerBucket = 1;
  int32_t tallestBand = 0;  // the tallest mean band, which bounds how far above a band one may start
  int32_t height = 0;
  std::vector<int32_t> first;           // by bucket, -1 when empty
  std::vector<int32_t> next, previous;  // by position, -1 at the ends
  std::vector<int32_t> bucketOf;        // by position, -1 when not listed
  int32_t Bucket(int32_t row) const { return std::min(std::max(row, 0), height - 1) / rowsPerBucket; }
};

// Where one list of the index has been read to: the next position in it, -1 when done.
struct PieceCursor {
  int32_t bucket = 0;
  int32_t at = -1;
};

void IndexPieces(const std::vector<int32_t>& pieces, const std::vector<Open>& open, const std::vector<int32_t>& meanTop,
                 const std::vector<int32_t>& meanBottom, int32_t height, int32_t h, PieceIndex& index) {
  index.height = std::max(height, 1);
  index.rowsPerBucket = std::max(h, 1);
  const size_t n = pieces.size();
  index.first.assign(static_cast<size_t>(index.Bucket(index.height - 1)) + 1, -1);
  index.next.assign(n, -1);
  index.previous.assign(n, -1);
  index.bucketOf.assign(n, -1);
  index.tallestBand = 0;
  std::vector<int32_t> lastIn(index.first.size(), -1);
  for (size_t m = 0; m < n; ++m) {
    const int32_t k = pieces[m];
    if (open[k].count == 0) continue;
    index.tallestBand = std::max(index.tallestBand, meanBottom[k] - meanTop[k]);
    const int32_t bucket = index.Bucket(meanTop[k]);
    const int32_t at = static_cast<int32_t>(m);
    index.bucketOf[m] = bucket;
    index.previous[m] = lastIn[bucket];
    if (lastIn[bucket] == -1) {
      index.first[bucket] = at;
    } else {
      index.next[lastIn[bucket]] = at;
    }
    lastIn[bucket] = at;
  }
}

void UnlistPiece(PieceIndex& index, int32_t m) {
  const int32_t bucket = index.bucketOf[m];
  if (bucket == -1) return;
  if (index.previous[m] != -1) {
    index.next[index.previous[m]] = index.next[m];
  } else {
    index.first[bucket] = index.next[m];
  }
  if (index.next[m] != -1) index.previous[index.next[m]] = index.previous[m];
  index.bucketOf[m] = -1;
}

// Points the cursors at the lists where a band overlapping `band` can start, each at its first
// position after `after`; lists the cursors already read keep their place (all of theirs before
// it are after `after` too, as positions are read in order).
void AimCursors(const PieceIndex& index, const Box& band, int32_t after, std::vector<PieceCursor>& heads,
                std::vector<PieceCursor>& kept) {
  // Bands that overlap by a row start below the top less the tallest band and above the bottom.
  int32_t from = 0, to = index.Bucket(index.height - 1);
  if (Height(band) > 0) {
    from = index.Bucket(band.top - index.tallestBand + 1);
    to = index.Bucket(band.bottom - 1);
  }
  const int32_t oldFrom = heads.empty() ? 0 : heads.front().bucket;
  const int32_t oldTo = heads.empty() ? -1 : heads.back().bucket;
  kept.swap(heads);
  heads.clear();
  for (int32_t bucket = from; bucket <= to; ++bucket) {
    PieceCursor cursor;
    cursor.bucket = bucket;
    if (bucket >= oldFrom && bucket <= oldTo) {
      cursor.at = kept[static_cast<size_t>(bucket - oldFrom)].at;
    } else {
      cursor.at = index.first[static_cast<size_t>(bucket)];
      while (cursor.at != -1 && cursor.at <= after) cursor.at = index.next[cursor.at];
    }
    heads.push_back(cursor);
  }
}

// The first position the cursors hold, taken from its list; -1 when all are done.
int32_t NextPiece(const PieceIndex& index, std::vector<PieceCursor>& heads) {
  PieceCursor* lowest = nullptr;
  for (PieceCursor& cursor : heads) {
    if (cursor.at != -1 && (lowest == nullptr || cursor.at < lowest->at)) lowest = &cursor;
  }
  if (lowest == nullptr) return -1;
  const int32_t m = lowest->at;
  lowest->at = index.next[m];
  return m;
}

}  // namespace

void BuildTextLines(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps, int32_t h,
                    const Rules& /*rules*/, std::vector<TextLine>& lines) {
  // Marks of up to kTallMark text heights make the lines; taller ones come after, so that a
  // mark where letters of two lines touch cannot join the two.
  std::vector<int32_t> order, tall;
  for (int32_t i = 0; i < static_cast<int32_t>(comps.size()); ++i) {
    if (comps[i].kind == kDash) order.push_back(i);
    if (comps[i].kind != kText) continue;
    (Height(comps[i].box) * 10 > h * kTallMark10 ? tall : order).push_back(i);
  }
  // Sorted by left edge, marks of one edge in the order they were found (top first): counted
  // into place, as the edges are columns of the page.
  std::vector<int32_t> startOf(static_cast<size_t>(width) + 1), sorted;
  auto byLeft = [&](std::vector<int32_t>& marks) {
    std::fill(startOf.begin(), startOf.end(), 0);
    for (int32_t i : marks) ++startOf[comps[i].box.left + 1];
    for (int32_t x = 0; x < width; ++x) startOf[x + 1] += startOf[x];
    sorted.resize(marks.size());
    for (int32_t i : marks) sorted[startOf[comps[i].box.left]++] = i;
    marks.swap(sorted);
  };
  byLeft(order);
  byLeft(tall);

  std::vector<Open> open;
  // The open lines that can still grow, listed by the row where their band starts: a mark looks
  // only at the rows where a band that can overlap it starts. The lists are linked through the
  // lines, so a band that moves costs no allocation.
  const int32_t lists = (height + kRowsPerList - 1) / kRowsPerList;
  std::vector<int32_t> firstAt(static_cast<size_t>(lists), -1);
  std::vector<int32_t> nextAt, previousAt, rowOf;  // rowOf -1: not listed
  // A bit for each list that holds a line, so that a search steps over empty ones a word at a time.
  std::vector<uint64_t> held(static_cast<size_t>((lists + 63) / 64), 0);
  auto place = [&](int32_t line) {
    const int32_t y = std::min(std::max(open[line].bandTop(), 0), height - 1);
    int32_t& first = firstAt[y / kRowsPerList];
    rowOf[line] = y;
    previousAt[line] = -1;
    nextAt[line] = first;
    if (first != -1) previousAt[first] = line;
    first = line;
    held[y / kRowsPerList / 64] |= uint64_t{1} << (y / kRowsPerList % 64);
  };
  auto unlist = [&](int32_t line) {
    if (previousAt[line] != -1) {
      nextAt[previousAt[line]] = nextAt[line];
    } else {
      const int32_t list = rowOf[line] / kRowsPerList;
      firstAt[list] = nextAt[line];
      if (firstAt[list] == -1) held[list / 64] &= ~(uint64_t{1} << (list % 64));
    }
    if (nextAt[line] != -1) previousAt[nextAt[line]] = previousAt[line];
    rowOf[line] = -1;
  };
  // The first list from `list` on that holds a line, or last + 1 when none up to `last` does.
  auto nextHeld = [&](int32_t list, int32_t last) {
    while (list <= last) {
      const uint64_t word = held[list / 64] >> (list % 64);
      if (word != 0) return std::min(list + TrailingZeros(word), last + 1);
      list = (list | 63) + 1;
    }
    return last + 1;
  };
  auto add = [&](int32_t line, Comp& c) {
    Open& o = open[line];
    o.box = Union(o.box, c.box);
    if (c.kind == kDash && o.count > 0) return;
    const int32_t before = o.count > 0 ? o.bandTop() : INT32_MIN;
    o.sumTop += c.box.top;
    o.sumBottom += c.box.bottom;
    ++o.count;
    const double weight = kBandWeight[std::min(o.count, kBandMemory)];
    o.top += (c.box.top - o.top) * weight;
    o.bottom += (c.box.bottom - o.bottom) * weight;
    o.bandTopRow = static_cast<int32_t>(o.top);
    o.bandBottomRow = static_cast<int32_t>(o.bottom + 0.5);
    if (o.bandTop() != before && rowOf[line] != -1) {
      unlist(line);
      place(line);
    }
  };
  // Vertical rules: no line runs across one. By their middle, so that only those between a line
  // and a mark are looked at.
  std::vector<Box> rules;
  for (const Comp& c : comps) {
    if (c.kind == kSeparator && Height(c.box) > Width(c.box)) rules.push_back(c.box);
  }
  auto middle = [](const Box& r) { return (r.left + r.right) / 2; };
  std::sort(rules.begin(), rules.end(), [&](const Box& a, const Box& b) { return middle(a) < middle(b); });
  // And how many rules have their middle left of each column, so that a line and a mark with no
  // rule's middle between them, as nearly all are, cost two look-ups.
  std::vector<int32_t> rulesLeftOf(rules.empty() ? 0 : static_cast<size_t>(width) + 1, 0);
  for (const Box& r : rules) ++rulesLeftOf[middle(r) + 1];
  for (size_t x = 1; x < rulesLeftOf.size(); ++x) rulesLeftOf[x] += rulesLeftOf[x - 1];
  auto ruleBetween = [&](const Box& line, const Box& mark) {
    if (mark.left + 1 <= line.right - 1 || rulesLeftOf[mark.left + 1] == rulesLeftOf[line.right - 1]) return false;
    auto r = std::lower_bound(rules.begin(), rules.end(), line.right - 1,
                              [&](const Box& rule, int32_t x) { return middle(rule) < x; });
    for (; r != rules.end() && middle(*r) <= mark.left; ++r) {
      if (OverlapY(*r, mark) > 0) return true;
    }
    return false;
  };
  // Lines listed only once a mark comes within their reach, by their left edge.
  std::vector<int32_t> waiting;
  size_t nextWaiting = 0;
  std::vector<uint8_t> gapRoom;                    // for the column gap tests
  std::vector<std::pair<int32_t, double>> beside;  // the lines a mark may join, with their overlap
  auto join = [&](int32_t i) {
    Comp& c = comps[i];
    const int32_t ch = Height(c.box);
    int32_t best = -1;
    double bestScore = 0.0;
    beside.clear();
    // Lines waiting to be listed come in as the mark's reach comes to them: no line that starts
    // further right can join it, as a line it may join is at most three times its height.
    const int32_t farthest = c.box.right + kMaxGap10 * std::max(3 * ch, h) / 10;
    for (; nextWaiting < waiting.size() && open[waiting[nextWaiting]].box.left <= farthest; ++nextWaiting)
      place(waiting[nextWaiting]);
    // A band that overlaps the mark by half the smaller height starts above its bottom and
    // (being at most three times its height) below its top less three heights.
    const int32_t from = std::max(c.box.top - 3 * ch, 0), to = std::min(c.box.bottom, height);
    const int32_t last = from < to ? (to - 1) / kRowsPerList : -1;
    for (int32_t list = nextHeld(from / kRowsPerList, last); list <= last; list = nextHeld(list + 1, last)) {
      for (int32_t k = firstAt[list], next = -1; k != -1; k = next) {
        next = nextAt[k];
        if (rowOf[k] < from || rowOf[k] >= to) continue;
        const Open& line = open[k];
        const int32_t lh = line.bandBottom() - line.bandTop();
        const int32_t reach = kMaxGap10 * std::max(std::max(lh, ch), h) / 10;
        // A line that ends further left than any later mark could reach is closed.
        if (line.box.right + 3 * reach < c.box.left) {
          unlist(k);
          continue;
        }
        // The tall marks come last, so a line may also start after the mark.
        if (c.box.left - line.box.right > reach || line.box.left - c.box.right > reach) continue;
        const Box band{line.box.left, line.bandTop(), line.box.right, line.bandBottom()};
        const int32_t overlap = OverlapY(c.box, band);
        const int32_t smaller = std::min(ch, lh);
        if (smaller <= 0 || overlap * 2 < smaller) continue;
        if (ch > 3 * lh || lh > 3 * ch) continue;
        beside.push_back({k, double(overlap) / std::max(ch, lh)});
      }
    }
    // A line of text does not reach past the marks of another line on the mark's band: across
    // a gutter no wider than a word gap, the next column's first letters make a line of their
    // own that the rest of its word joins, and the pieces are weighed as one line at the end.
    // Not in type over twice the text height, whose letter gaps are as wide as such a gutter.
    for (const auto& [k, score] : beside) {
      // A line that could not win needs none of the tests that follow (the column gap's is dear).
      if (!(score > bestScore || (score == bestScore && best != -1 && k < best))) continue;
      const Box& line = open[k].box;
      const Box band{line.left, open[k].bandTop(), line.right, open[k].bandBottom()};
      bool jumps = false;
      if (c.box.left - line.right > h && Height(band) <= 2 * h) {
        for (size_t m = 0; m < beside.size() && !jumps; ++m) {
          const Open& o = open[beside[m].first];
          if (beside[m].first == k || o.box.left < line.right || o.box.right > c.box.left) continue;
          const Box oband{o.box.left, o.bandTop(), o.box.right, o.bandBottom()};
          jumps = OverlapY(band, oband) * 2 >= std::min(Height(band), Height(oband));
        }
      }
      if (jumps) continue;
      if (!rules.empty() && (ruleBetween(line, c.box) || (line.left > c.box.right && ruleBetween(c.box, line))))
        continue;
      if (c.box.left - line.right > h &&
          ColumnGap(rows, width, height, line.right, c.box.left, open[k].bandTop(), open[k].bandBottom(), h, gapRoom))
        continue;
      if (line.left - c.box.right > h &&
          ColumnGap(rows, width, height, c.box.right, line.left, open[k].bandTop(), open[k].bandBottom(), h, gapRoom))
        continue;
      bestScore = score;
      best = k;
    }
    if (best == -1) {
      best = static_cast<int32_t>(open.size());
      Open line;
      line.box = c.box;
      open.push_back(line);
      nextAt.push_back(-1);
      previousAt.push_back(-1);
      rowOf.push_back(-1);
      add(best, c);
      place(best);
      return;
    }
    add(best, c);
  };
  // Marks in this order lie all over the list of marks: each is asked for a few marks ahead.
  constexpr size_t kAhead = 8;
  for (size_t n = 0; n < order.size(); ++n) {
    if (n + kAhead < order.size()) PrefetchForRead(&comps[order[n + kAhead]]);
    join(order[n]);
  }

  // Every line is listed again, closed or not: the tall marks look at them all, then join what
  // is left. Bands stay where they are until then. The marks come from left to right, so a line
  // is listed only when the first mark that may reach it comes, and leaves when they have passed.
  auto relist = [&](auto key) {
    std::fill(firstAt.begin(), firstAt.end(), -1);
    std::fill(held.begin(), held.end(), 0);
    std::fill(rowOf.begin(), rowOf.end(), -1);
    waiting.resize(open.size());
    for (size_t k = 0; k < open.size(); ++k) waiting[k] = static_cast<int32_t>(k);
    std::sort(waiting.begin(), waiting.end(), [&](int32_t a, int32_t b) {
      return key(a) != key(b) ? key(a) < key(b) : a < b;
    });
    nextWaiting = 0;
  };
  int32_t tallestBand = 0;
  for (const Open& line : open) tallestBand = std::max(tallestBand, line.bandBottom() - line.bandTop());
  // A tall mark reaches a line that starts up to the line's height after it.
  relist([&](int32_t k) { return open[k].box.left - (open[k].bandBottom() - open[k].bandTop()); });

  // A tall mark that covers most of the band of two lines or more, beside them, is letters of
  // those lines touching: each of those lines reaches across it, no more (their bands and
  // heights stay as they are), so that a word whose letters all touch the line below does not
  // leave a gap in its own line. Such a band starts above the mark's bottom and less than the
  // tallest band above its top.
  std::vector<int32_t> rest, covered;
  for (int32_t i : tall) {
    Comp& c = comps[i];
    covered.clear();
    for (; nextWaiting < waiting.size(); ++nextWaiting) {
      const Open& line = open[waiting[nextWaiting]];
      if (line.box.left - (line.bandBottom() - line.bandTop()) > c.box.right) break;
      place(waiting[nextWaiting]);
    }
    const int32_t from = std::max(c.box.top - tallestBand, 0), to = std::min(c.box.bottom, height);
    const int32_t last = from < to ? (to - 1) / kRowsPerList : -1;
    for (int32_t list = nextHeld(from / kRowsPerList, last); list <= last; list = nextHeld(list + 1, last)) {
      for (int32_t k = firstAt[list], next = -1; k != -1; k = next) {
        next = nextAt[k];
        if (rowOf[k] < from || rowOf[k] >= to) continue;
        const Open& line = open[k];
        const int32_t lh = line.bandBottom() - line.bandTop();
        // A line the marks have passed grows no more in this pass.
        if (c.box.left > line.box.right + lh) {
          unlist(k);
          continue;
        }
        if (c.box.right + lh < line.box.left) continue;
        // Nor across a rule: letters on its other side belong to another column's lines.
        if (!rules.empty() && (ruleBetween(line.box, c.box) || ruleBetween(c.box, line.box))) continue;
        const Box band{line.box.left, line.bandTop(), line.box.right, line.bandBottom()};
        const int32_t overlap = OverlapY(c.box, band);
        if (overlap * 2 < lh) continue;
        covered.push_back(k);
      }
    }
    if (covered.size() < 2) {
      rest.push_back(i);
      continue;
    }
    for (int32_t k : covered) {
      Open& line = open[k];
      line.box.left = std::min(line.box.left, c.box.left);
      line.box.right = std::max(line.box.right, c.box.right);
    }
  }
  relist([&](int32_t k) { return open[k].box.left; });
  for (int32_t i : rest) join(i);

  // The tall marks may have closed a gap that split a line in two: pieces on one band that now
  // meet or nearly meet become one line.
  std::vector<int32_t> pieces(open.size());
  for (size_t k = 0; k < open.size(); ++k) pieces[k] = static_cast<int32_t>(k);
  std::sort(pieces.begin(), pieces.end(), [&](int32_t a, int32_t b) {
    return open[a].box.left != open[b].box.left ? open[a].box.left < open[b].box.left : a < b;
  });
  // A piece's mean band changes only when it takes others, as the first of them in this order:
  // those after it are read as they were made.
  std::vector<int32_t> meanTop(open.size()), meanBottom(open.size());
  for (size_t k = 0; k < open.size(); ++k) {
    if (open[k].count == 0) continue;
    meanTop[k] = open[k].meanTop();
    meanBottom[k] = open[k].meanBottom();
  }
  // Each piece looks at the later pieces whose band overlaps its own, in order, up to the first
  // that starts past its right end: those are found by the row where their band starts.
  PieceIndex index;
  IndexPieces(pieces, open, meanTop, meanBottom, height, h, index);
  std::vector<PieceCursor> heads, keptHeads;
  for (int32_t n = 0; n < static_cast<int32_t>(pieces.size()); ++n) {
    Open& a = open[pieces[n]];
    if (a.count == 0) continue;
    UnlistPiece(index, n);
    Box bandA{a.box.left, meanTop[pieces[n]], a.box.right, meanBottom[pieces[n]]};  // follows a as it grows
    heads.clear();
    AimCursors(index, bandA, n, heads, keptHeads);
    for (int32_t m = NextPiece(index, heads); m != -1; m = NextPiece(index, heads)) {
      Open& b = open[pieces[m]];
      if (b.box.left > a.box.right + h) break;
      const Box bandB{b.box.left, meanTop[pieces[m]], b.box.right, meanBottom[pieces[m]]};
      if (OverlapY(bandA, bandB) * 2 < std::min(Height(bandA), Height(bandB))) continue;
      if (!rules.empty() && ruleBetween(a.box, b.box)) continue;
      if (b.box.left - a.box.right > h / 3 &&
          ColumnGap(rows, width, height, a.box.right, b.box.left, bandA.top, bandA.bottom, h, gapRoom))
        continue;
      a.box = Union(a.box, b.box);
      a.sumTop += b.sumTop;
      a.sumBottom += b.sumBottom;
      a.count += b.count;
      b.count = 0;
      UnlistPiece(index, m);
      bandA = Box{a.box.left, a.meanTop(), a.box.right, a.meanBottom()};
      AimCursors(index, bandA, m, heads, keptHeads);
    }
  }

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

  // Small marks join the line whose band they touch or sit just above or below, within its span;
  // so do lines of one or two marks smaller than text (a comma or a quote left alone).
  // Lines by the top of their band, so that only those within reach of a mark are looked at;
  // lines of large type, whose reach up and down is long, are listed apart, by strips alone.
  const int32_t tallest = 2 * h;
  std::vector<int32_t> byTop, large;
  for (size_t k = 0; k < lines.size(); ++k) {
    (lines[k].height > tallest ? large : byTop).push_back(static_cast<int32_t>(k));
  }
  auto byBandTop = [&](int32_t a, int32_t b) {
    return lines[a].bandTop != lines[b].bandTop ? lines[a].bandTop < lines[b].bandTop : a < b;
  };
  std::sort(byTop.begin(), byTop.end(), byBandTop);
  // Large type in that order too, looked at within reach of its tallest line.
  std::sort(large.begin(), large.end(), byBandTop);
  int32_t tallestLarge = 0;
  for (int32_t k : large) tallestLarge = std::max(tallestLarge, lines[k].height);
  // And by strips across the page: a line is listed, in that order, in every strip its reach
  // crosses (its span widened by half its height, and by a margin for the marks it takes
  // meanwhile), so that a mark looks only at the lines of the strips it lies in. A line that
  // grows past its margin is looked at always.
  const int32_t strip = std::max(8, 4 * h), margin = 2 * h;
  const int32_t strips = (width + strip - 1) / strip;
  auto stripOf = [&](int32_t x) { return std::min(std::max(x, 0), width - 1) / strip; };
  std::vector<int32_t> reachLeft(lines.size()), reachRight(lines.size());
  for (size_t k = 0; k < lines.size(); ++k) {
    reachLeft[k] = lines[k].box.left - lines[k].height / 2 - margin;
    reachRight[k] = lines[k].box.right + lines[k].height / 2 + margin;
  }
  // The lines given, strip by strip in their order: strip s holds in[start[s]] to in[start[s + 1]].
  auto byStrips = [&](const std::vector<int32_t>& listed, std::vector<int32_t>& start, std::vector<int32_t>& in) {
    start.assign(static_cast<size_t>(strips) + 1, 0);
    for (int32_t k : listed) {
      for (int32_t s = stripOf(reachLeft[k]); s <= stripOf(reachRight[k]); ++s) ++start[s + 1];
    }
    for (int32_t s = 0; s < strips; ++s) start[s + 1] += start[s];
    in.resize(static_cast<size_t>(start[strips]));
    std::vector<int32_t> cursor(start.begin(), start.end() - 1);
    for (int32_t k : listed) {
      for (int32_t s = stripOf(reachLeft[k]); s <= stripOf(reachRight[k]); ++s) in[cursor[s]++] = k;
    }
  };
  std::vector<int32_t> stripStart, inStrip, largeStart, largeIn;
  byStrips(byTop, stripStart, inStrip);
  byStrips(large, largeStart, largeIn);
  // Lines grown past their margin are listed again in the strips their reach has come to, in
  // cells of rows by the top of their band (large type in cells of its own), so that a mark
  // looks only at those of its strips within reach up and down, as in the strips above.
  std::vector<int32_t> listedFrom(lines.size()), listedTo(lines.size());  // the strips a line is in
  for (size_t k = 0; k < lines.size(); ++k) {
    listedFrom[k] = stripOf(reachLeft[k]);
    listedTo[k] = stripOf(reachRight[k]);
  }
  const int32_t cellRows = std::max(1, 3 * tallest), largeCellRows = std::max(1, 3 * tallestLarge);
  const int64_t cellsDown = height / std::min(cellRows, largeCellRows) + 2;
  auto cellKey = [&](int32_t s, bool largeType, int32_t top) {
    const int32_t cell = std::max(top, 0) / (largeType ? largeCellRows : cellRows);
    return (int64_t{s} * 2 + (largeType ? 1 : 0)) * cellsDown + cell;
  };
  std::unordered_map<int64_t, std::vector<int32_t>> looseCells;
  auto grown = [&](int32_t k) {
    const TextLine& l = lines[k];
    const int32_t from = stripOf(l.box.left - l.height / 2), to = stripOf(l.box.right + l.height / 2);
    const bool largeType = l.height > tallest;
    for (int32_t s = from; s < listedFrom[k]; ++s) looseCells[cellKey(s, largeType, l.bandTop)].push_back(k);
    for (int32_t s = listedTo[k] + 1; s <= to; ++s) looseCells[cellKey(s, largeType, l.bandTop)].push_back(k);
    listedFrom[k] = std::min(listedFrom[k], from);
    listedTo[k] = std::max(listedTo[k], to);
  };
  auto nearest = [&](const Box& b, int32_t self) {
    int32_t best = -1;
    int32_t bestDistance = 0;
    auto consider = [&](int32_t k) {
      const TextLine& l = lines[k];
      if (k == self || l.count == 0) return;
      if (b.right < l.box.left - l.height / 2 || b.left > l.box.right + l.height / 2) return;
      // Measured from the band, not the box, so that an accent goes to the letters under it
      // rather than to the descenders of the line above.
      const int32_t distance = std::max(0, std::max(l.bandTop - b.bottom, b.top - l.bandBottom));
      if (distance * 3 > l.height * 2) return;
      if (best == -1 || distance < bestDistance || (distance == bestDistance && k < best)) {
        best = k;
        bestDistance = distance;
      }
    };
    // A line further than two thirds of its height from the mark cannot take it. (A line seen
    // twice, in two strips, changes nothing the second time.)
    const int32_t from = b.top - 2 * tallest;
    for (int32_t s = stripOf(b.left); s <= stripOf(b.right); ++s) {
      const auto first = inStrip.begin() + stripStart[s], last = inStrip.begin() + stripStart[s + 1];
      auto n = std::lower_bound(first, last, from, [&](int32_t k, int32_t top) { return lines[k].bandTop < top; });
      for (; n != last && lines[*n].bandTop <= b.bottom + tallest; ++n) consider(*n);
      const auto firstLarge = largeIn.begin() + largeStart[s], lastLarge = largeIn.begin() + largeStart[s + 1];
      auto m = std::lower_bound(firstLarge, lastLarge, b.top - 2 * tallestLarge,
                                [&](int32_t k, int32_t top) { return lines[k].bandTop < top; });
      for (; m != lastLarge && lines[*m].bandTop <= b.bottom + tallestLarge; ++m) consider(*m);
    }
    if (looseCells.empty()) return best;
    auto cellsOf = [&](int32_t s, bool largeType, int32_t top, int32_t bottom) {
      for (int64_t key = cellKey(s, largeType, top), last = cellKey(s, largeType, bottom); key <= last; ++key) {
        const auto found = looseCells.find(key);
        if (found == looseCells.end()) continue;
        for (int32_t k : found->second) consider(k);
      }
    };
    for (int32_t s = stripOf(b.left); s <= stripOf(b.right); ++s) {
      cellsOf(s, false, from, b.bottom + tallest);
      cellsOf(s, true, b.top - 2 * tallestLarge, b.bottom + tallestLarge);
    }
    return best;
  };
  for (Comp& c : comps) {
    if (c.kind != kSmall) continue;
    const int32_t best = nearest(c.box, -1);
    if (best != -1) {
      lines[best].box = Union(lines[best].box, c.box);
      grown(best);
    }
  }
  for (int32_t k = 0; k < static_cast<int32_t>(lines.size()); ++k) {
    TextLine& l = lines[k];
    if (l.count > 2 || (Height(l.box) * 10 >= h * 8 && Width(l.box) >= h)) continue;
    const int32_t best = nearest(l.box, k);
    if (best == -1 || lines[best].count <= l.count) continue;
    lines[best].box = Union(lines[best].box, l.box);
    grown(best);
    l.count = 0;
  }
  // What is left of one or two marks, flatter than a third of the text or no wider than a
  // letter or two, is a speck or a stray mark, not a line.
  size_t kept = 0;
  for (const TextLine& l : lines) {
    if (l.count == 0) continue;
    if (l.count <= 2 && (l.height * 3 < h || Width(l.box) * 10 < h * 15)) continue;
    lines[kept++] = l;
  }
  lines.resize(kept);
}

}  // namespace structure
}  // namespace inklayout
