// Pieces of one line: the tall marks may have closed a gap that split a line in two, and a line
// may have been begun from both ends. Pieces are taken by their left edge; each takes the later
// pieces on its band that start within reach of its end, in that order, its band following the
// mean of what it took.
#include <algorithm>
#include <vector>

#include "platform/counting_sort.h"
#include "structure/line_parts.h"

namespace inklayout {
namespace structure {
namespace {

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
  std::vector<int32_t> tallestIn;       // by bucket: the tallest band listed there, -1 when none
  std::vector<int64_t> reachUpTo;       // by bucket: the lowest row a band of it or a bucket above ends on
  // The lowest row a band of the bucket can end on (it starts on the bucket's last row at most).
  int64_t Lowest(int32_t bucket) const {
    return int64_t{bucket + 1} * rowsPerBucket - 1 + tallestIn[static_cast<size_t>(bucket)];
  }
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
  index.tallestIn.assign(index.first.size(), -1);
  std::vector<int32_t> lastIn(index.first.size(), -1);
  for (size_t m = 0; m < n; ++m) {
    const int32_t k = pieces[m];
    if (open[k].count == 0) continue;
    index.tallestBand = std::max(index.tallestBand, meanBottom[k] - meanTop[k]);
    const int32_t bucket = index.Bucket(meanTop[k]);
    index.tallestIn[bucket] = std::max(index.tallestIn[bucket], meanBottom[k] - meanTop[k]);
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
  index.reachUpTo.resize(index.first.size());
  int64_t lowest = INT64_MIN;
  for (size_t bucket = 0; bucket < index.first.size(); ++bucket) {
    if (index.tallestIn[bucket] != -1) lowest = std::max(lowest, index.Lowest(static_cast<int32_t>(bucket)));
    index.reachUpTo[bucket] = lowest;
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
// position after `after`; lists the cursors already read keep their place, read on past `after`
// (a list whose bands all end above `band` is not read, and may lag). `live` gets the cursors
// to read: those not done, of lists with a band tall enough to reach `band`.
void AimCursors(const PieceIndex& index, const Box& band, bool anyRow, int32_t after, std::vector<PieceCursor>& heads,
                std::vector<PieceCursor>& kept, std::vector<int32_t>& live) {
  // Bands that overlap by a row start below the top less the tallest band and above the bottom.
  int32_t from = 0, to = index.Bucket(index.height - 1);
  if (!anyRow && Height(band) > 0) {
    from = index.Bucket(band.top - index.tallestBand + 1);
    to = index.Bucket(band.bottom - 1);
    // Nor in the buckets above the first whose bands, or those of one above it, reach the band.
    if (from <= to) {
      const auto reaching =
          std::upper_bound(index.reachUpTo.begin() + from, index.reachUpTo.begin() + to + 1, int64_t{band.top});
      from = static_cast<int32_t>(reaching - index.reachUpTo.begin());
    }
  }
  const int32_t oldFrom = heads.empty() ? 0 : heads.front().bucket;
  const int32_t oldTo = heads.empty() ? -1 : heads.back().bucket;
  kept.swap(heads);
  heads.clear();
  const bool byRow = !anyRow && Height(band) > 0;
  live.clear();
  for (int32_t bucket = from; bucket <= to; ++bucket) {
    PieceCursor cursor;
    cursor.bucket = bucket;
    cursor.at = bucket >= oldFrom && bucket <= oldTo ? kept[static_cast<size_t>(bucket - oldFrom)].at
                                                     : index.first[static_cast<size_t>(bucket)];
    while (cursor.at != -1 && cursor.at <= after) cursor.at = index.next[cursor.at];
    // The bands of a bucket start on its last row at the lowest and end its tallest below that.
    if (cursor.at != -1 && !(byRow && index.Lowest(bucket) <= band.top))
      live.push_back(static_cast<int32_t>(heads.size()));
    heads.push_back(cursor);
  }
}

// The first position the live cursors hold, taken from its list; -1 when all are done.
int32_t NextPiece(const PieceIndex& index, std::vector<PieceCursor>& heads, std::vector<int32_t>& live) {
  if (live.empty()) return -1;
  size_t lowest = 0;
  for (size_t n = 1; n < live.size(); ++n) {
    if (heads[live[n]].at < heads[live[lowest]].at) lowest = n;
  }
  PieceCursor& cursor = heads[live[lowest]];
  const int32_t m = cursor.at;
  cursor.at = index.next[m];
  if (cursor.at == -1) {
    live[lowest] = live.back();
    live.pop_back();
  }
  return m;
}

}  // namespace

void JoinPieces(const LinePage& page, const Rules& rules, const VerticalRules& verticalRules, std::vector<Open>& open) {
  std::vector<int32_t> pieces(open.size());
  for (size_t k = 0; k < open.size(); ++k) pieces[k] = static_cast<int32_t>(k);
  OrderByKey(pieces, page.width, [&](int32_t k) { return std::min(std::max(open[k].box.left, 0), page.width - 1); });
  // A piece's mean band changes only when it takes others, as the first of them in this order:
  // those after it are read as they were made.
  std::vector<int32_t> meanTop(open.size()), meanBottom(open.size());
  for (size_t k = 0; k < open.size(); ++k) {
    if (open[k].count == 0) continue;
    meanTop[k] = open[k].meanTop();
    meanBottom[k] = open[k].meanBottom();
  }
  // Each piece looks at the later pieces whose band overlaps its own (any, when the rule lets
  // bands apart join), in order, up to the first that starts past its reach.
  PieceIndex index;
  IndexPieces(pieces, open, meanTop, meanBottom, page.height, page.h, index);
  const bool anyRow = !(rules.line_band_overlap > 0.0);
  const int32_t reach = Times(rules.line_piece_gap, page.h);
  std::vector<uint8_t> gapRoom;
  std::vector<PieceCursor> heads, keptHeads;
  std::vector<int32_t> live;
  for (int32_t n = 0; n < static_cast<int32_t>(pieces.size()); ++n) {
    Open& a = open[pieces[n]];
    if (a.count == 0) continue;
    UnlistPiece(index, n);
    Box bandA{a.box.left, meanTop[pieces[n]], a.box.right, meanBottom[pieces[n]]};  // follows a as it grows
    heads.clear();
    AimCursors(index, bandA, anyRow, n, heads, keptHeads, live);
    for (int32_t m = NextPiece(index, heads, live); m != -1; m = NextPiece(index, heads, live)) {
      Open& b = open[pieces[m]];
      if (b.box.left > a.box.right + reach) break;
      const Box bandB{b.box.left, meanTop[pieces[m]], b.box.right, meanBottom[pieces[m]]};
      if (OverlapY(bandA, bandB) < rules.line_band_overlap * std::min(Height(bandA), Height(bandB))) continue;
      if (RuleBetween(verticalRules, a.box, b.box)) continue;
      if (b.box.left - a.box.right > rules.line_piece_gap_test * page.h &&
          ColumnGap(page, rules, a.box.right, b.box.left, bandA.top, bandA.bottom, gapRoom))
        continue;
      a.box = Union(a.box, b.box);
      a.sumTop += b.sumTop;
      a.sumBottom += b.sumBottom;
      a.count += b.count;
      b.count = 0;
      UnlistPiece(index, m);
      bandA = Box{a.box.left, a.meanTop(), a.box.right, a.meanBottom()};
      AimCursors(index, bandA, anyRow, m, heads, keptHeads, live);
    }
  }
}

}  // namespace structure
}  // namespace inklayout
