// Reading order by XY-cuts. A set of blocks is cut across at the first gap from the top that no
// block spans (a heading above columns is read before them); failing that, down at the first gap
// from the left that no block spans (columns left to right); failing that, down the gap between
// columns that the fewest blocks straddle, one or two of them (a caption set across a picture
// between two columns), which are read after the columns. A set that no cut divides is read top
// to bottom. Each piece is cut again the same way: the first, then the rest, then the blocks
// that straddled the cut.
//
// The pieces are ranges of one array, each cut in place into ranges that lie in the order they
// are read, so that the array ends in reading order whatever order the pieces are cut in. The
// pieces still to cut wait on a list of their own instead of the call stack: a page of thousands
// of stacked blocks needs no deeper stack than a page of a few, and memory in proportion to its
// blocks.
//
// Blocks of equal edges come in the order std::sort leaves them in, sorting each piece in the
// order it was cut off in, as the reading order always has: ordering them stably instead would
// reorder a few blocks on some manuscript pages. A piece already in strict order of an edge is
// not sorted again, which changes nothing, as no two of its blocks share that edge.
//
// Columns side by side are peeled off one at a time from the left, and each rest would be sorted
// by its top edges again only to find that it cannot be cut across. Whether a set can be cut
// across does not hang on its order, so that it is worked out once for every rest a run of
// peels can leave, and a rest that cannot be cut across is not sorted for it.
#include <algorithm>
#include <iterator>
#include <map>

#include "structure/regions.h"

namespace inklayout {
namespace structure {
namespace {

// Which edge a piece's blocks are known to be in strict order of already (a piece cut off a set
// in that order), so that a run of pieces peeled off one after another is not sorted again.
constexpr uint8_t kNotSorted = 0, kByTop = 1, kByLeft = 2;

struct Piece {
  int32_t begin = 0, end = 0;  // a range of the blocks
  uint8_t sorted = kNotSorted;
  bool acrossKnown = false;  // whether acrossGap[begin] says if the piece can be cut across
  bool peeled = false;       // what a cut down at the first gap left of a piece
};

// Rests of fewer blocks than this are sorted to find out whether they can be cut across.
constexpr int32_t kFewToSort = 64;

struct Cutter {
  const std::vector<Box>& boxes;
  std::vector<int32_t>& blocks;
  std::vector<Piece> pieces;     // still to cut, each of two blocks or more
  std::vector<int32_t> scratch;  // a piece's blocks in another order
  std::vector<int32_t> lefts, rights;
  std::vector<uint8_t> acrossGap;  // by place: whether the blocks from there to a rest's end can be cut across
};

// Queues a piece to cut; one of fewer than two blocks is in order already.
void Queue(Cutter& c, int32_t begin, int32_t end, uint8_t sorted, bool acrossKnown = false, bool peeled = false) {
  if (end - begin > 1) c.pieces.push_back(Piece{begin, end, sorted, acrossKnown, peeled});
}

// Marks, for each place of blocks[begin, end), whether the blocks from there to the end can be
// cut across: the blocks are added from the last, keeping the runs of rows that overlapping
// blocks cover, and a set of two runs or more has a gap that no block spans. False, with nothing
// marked, when a block has no height: the gaps such a block makes hang on the order of the set.
bool MarkAcrossGaps(Cutter& c, int32_t begin, int32_t end) {
  for (int32_t k = begin; k < end; ++k)
    if (Height(c.boxes[c.blocks[k]]) <= 0) return false;
  if (c.acrossGap.empty()) c.acrossGap.resize(c.blocks.size());
  std::map<int32_t, int32_t> runs;  // top -> bottom of each run
  for (int32_t k = end - 1; k >= begin; --k) {
    const Box& b = c.boxes[c.blocks[k]];
    int32_t top = b.top, bottom = b.bottom;
    auto it = runs.upper_bound(top);
    if (it != runs.begin() && std::prev(it)->second > top) --it;
    while (it != runs.end() && it->first < bottom) {
      top = std::min(top, it->first);
      bottom = std::max(bottom, it->second);
      it = runs.erase(it);
    }
    runs.emplace(top, bottom);
    c.acrossGap[k] = runs.size() > 1;
  }
  return true;
}

int32_t Low(const Box& b, uint8_t axis) { return axis == kByTop ? b.top : b.left; }
int32_t High(const Box& b, uint8_t axis) { return axis == kByTop ? b.bottom : b.right; }

// Sorts blocks by their top or left edges.
void SortBy(const Cutter& c, int32_t* first, int32_t* last, uint8_t axis) {
  std::sort(first, last, [&](int32_t a, int32_t b) { return Low(c.boxes[a], axis) < Low(c.boxes[b], axis); });
}

// The blocks of a piece in order of their top or left edges: the piece itself where it is in
// that order already, else sorted into scratch.
const int32_t* InOrderOf(Cutter& c, const Piece& piece, uint8_t axis) {
  const int32_t* at = c.blocks.data() + piece.begin;
  if (piece.sorted == axis) return at;
  c.scratch.assign(at, at + (piece.end - piece.begin));
  SortBy(c, c.scratch.data(), c.scratch.data() + c.scratch.size(), axis);
  return c.scratch.data();
}

// Whether no two of the sorted blocks share that edge.
bool Strict(const Cutter& c, const int32_t* sorted, int32_t count, uint8_t axis) {
  for (int32_t k = 1; k < count; ++k)
    if (Low(c.boxes[sorted[k - 1]], axis) == Low(c.boxes[sorted[k]], axis)) return false;
  return true;
}

// The place of the first block of `sorted` that starts at or after the end of every block
// before it, 0 when there is none: the first gap that no block spans.
int32_t FirstGap(const Cutter& c, const int32_t* sorted, int32_t count, uint8_t axis) {
  int32_t reach = High(c.boxes[sorted[0]], axis);
  for (int32_t k = 1; k < count; ++k) {
    if (Low(c.boxes[sorted[k]], axis) >= reach) return k;
    reach = std::max(reach, High(c.boxes[sorted[k]], axis));
  }
  return 0;
}

// Cuts a piece across at the first gap from the top that no block spans, else down at the first
// from the left, into the part before it and the rest, both in order of that edge. False when
// no such gap divides it.
bool CutAtFirstGap(Cutter& c, const Piece& piece) {
  const int32_t count = piece.end - piece.begin;
  for (const uint8_t axis : {kByTop, kByLeft}) {
    if (axis == kByTop && piece.acrossKnown && !c.acrossGap[piece.begin]) continue;
    const int32_t* sorted = InOrderOf(c, piece, axis);
    const int32_t k = FirstGap(c, sorted, count, axis);
    if (k == 0) continue;
    uint8_t known = axis;
    const bool inPlace = sorted == c.blocks.data() + piece.begin;
    if (!inPlace) {
      known = Strict(c, sorted, count, axis) ? axis : kNotSorted;
      std::copy(sorted, sorted + count, c.blocks.begin() + piece.begin);
    }
    // The rest of a cut down: its tails, left as they lie, are what further peels leave. They
    // are marked once a second peel in a row says that columns are being peeled.
    bool restKnown = false;
    if (axis == kByLeft) {
      restKnown = piece.acrossKnown && inPlace;
      if (!restKnown && piece.peeled && piece.end - (piece.begin + k) >= kFewToSort)
        restKnown = MarkAcrossGaps(c, piece.begin + k, piece.end);
    }
    Queue(c, piece.begin + k, piece.end, known, restKnown, axis == kByLeft);
    Queue(c, piece.begin, piece.begin + k, known);
    return true;
  }
  return false;
}

// Cuts a piece down the gap between columns that the fewest blocks straddle, one or two at
// most, into the blocks before it, those after it and those across it, each in the piece's
// order. Of equally straddled gaps the leftmost is taken. False when there is no such gap.
bool CutBetweenColumns(Cutter& c, const Piece& piece) {
  const int32_t count = piece.end - piece.begin;
  const int32_t* at = c.blocks.data() + piece.begin;
  // At each block's left edge: the blocks wholly before it, and those that straddle it (begun
  // before it and not ended), from the sorted edges.
  c.lefts.resize(static_cast<size_t>(count));
  c.rights.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    c.lefts[k] = c.boxes[at[k]].left;
    c.rights[k] = c.boxes[at[k]].right;
  }
  std::sort(c.lefts.begin(), c.lefts.end());
  std::sort(c.rights.begin(), c.rights.end());
  int32_t cutAt = -1;
  size_t fewest = 3;
  for (int32_t edge : c.lefts) {
    const size_t begun = std::lower_bound(c.lefts.begin(), c.lefts.end(), edge) - c.lefts.begin();
    const size_t before = std::upper_bound(c.rights.begin(), c.rights.end(), edge) - c.rights.begin();
    const size_t straddling = begun - before;
    if (before > 0 && straddling < fewest) {
      fewest = straddling;
      cutAt = edge;
    }
  }
  if (cutAt == -1) return false;
  c.scratch.clear();
  for (int32_t k = 0; k < count; ++k)
    if (c.boxes[at[k]].right <= cutAt) c.scratch.push_back(at[k]);
  const int32_t firstEnd = piece.begin + static_cast<int32_t>(c.scratch.size());
  for (int32_t k = 0; k < count; ++k)
    if (c.boxes[at[k]].right > cutAt && c.boxes[at[k]].left >= cutAt) c.scratch.push_back(at[k]);
  const int32_t restEnd = piece.begin + static_cast<int32_t>(c.scratch.size());
  for (int32_t k = 0; k < count; ++k)
    if (c.boxes[at[k]].right > cutAt && c.boxes[at[k]].left < cutAt) c.scratch.push_back(at[k]);
  // Only blocks of no width could leave every block before the cut; such a cut divides nothing.
  if (firstEnd == piece.end) return false;
  std::copy(c.scratch.begin(), c.scratch.end(), c.blocks.begin() + piece.begin);
  Queue(c, restEnd, piece.end, piece.sorted);
  Queue(c, firstEnd, restEnd, piece.sorted);
  Queue(c, piece.begin, firstEnd, piece.sorted);
  return true;
}

}  // namespace

void OrderForReading(const std::vector<Box>& boxes, std::vector<int32_t>& blocks) {
  Cutter c{boxes, blocks, {}, {}, {}, {}, {}};
  Queue(c, 0, static_cast<int32_t>(blocks.size()), kNotSorted);
  while (!c.pieces.empty()) {
    const Piece piece = c.pieces.back();
    c.pieces.pop_back();
    if (CutAtFirstGap(c, piece) || CutBetweenColumns(c, piece)) continue;
    // No cut: top to bottom.
    if (piece.sorted != kByTop) SortBy(c, blocks.data() + piece.begin, blocks.data() + piece.end, kByTop);
  }
}

}  // namespace structure
}  // namespace inklayout
