// Line building. General mode: components are taken from left to right and each one joins the
// line whose right end it continues, starts a new line, or is left out of every line. Mode 4:
// every component of sufficient size is a line of its own.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/doc_analysis.h"
#include "lines/overlap.h"
#include "platform/bits.h"

namespace inklayout {
namespace {

// Thresholds held in single precision, compared as doubles.
constexpr RatioThreshold kSquarelyOnLine = SingleThreshold(0.8f);
constexpr RatioThreshold kCandidateOverlap = SingleThreshold(0.7f);
constexpr RatioThreshold kWellInsideRows{9, 10, 0.9};
// The confirmations compare with the double constants themselves.
constexpr RatioThreshold kNextOnTallRow{7, 10, 0.7};
constexpr RatioThreshold kNextOnLineRow{4, 5, 0.8};

double InkDensity(const ConnComp& c) {
  return static_cast<double>(c.pixelCount) / static_cast<double>(int64_t{Width(c)} * Height(c));
}

// Stable counting sort by left edge: components of equal left keep their order.
bool SortByLeft(ConnCompList& list) {
  const int32_t n = list.count;
  if (n < 2) return true;
  int32_t lowest = list[0].left;
  int32_t highest = list[0].left;
  for (const ConnComp& c : list) {
    lowest = std::min(lowest, c.left);
    highest = std::max(highest, c.left);
  }
  const size_t keys = static_cast<size_t>(int64_t{highest} - lowest + 2);
  OwnedArray<int32_t> starts;
  OwnedArray<ConnComp> sorted;
  if (!starts.Allocate(keys) || !sorted.Allocate(n)) return false;
  std::fill(starts.get(), starts.get() + keys, 0);
  for (const ConnComp& c : list) ++starts[c.left - lowest + 1];
  for (size_t k = 1; k < keys; ++k) starts[k] += starts[k - 1];
  for (const ConnComp& c : list) sorted[starts[c.left - lowest]++] = c;
  std::copy(sorted.get(), sorted.get() + n, list.data);
  return true;
}

}  // namespace

void CDocAnalysis::ResetBlockTable() {
  blockCount = 0;
  for (TextBlock& block : blocks) block.memberCount = 0;
}

bool CDocAnalysis::AllocateMemberChains() { return memberNext.Allocate(std::max(components.count, 1)); }

void CDocAnalysis::StartLine(int32_t position) {
  if (blockCount >= kBlockTableSize) return;
  ConnComp& component = components[position];
  component.gapBefore = 0;
  TextBlock& line = blocks[blockCount];
  line.memberCount = 1;
  line.firstMember = line.lastMember = position;
  memberNext[position] = -1;
  SetBlockRect(line, RectOf(component));
  line.meanHeight = static_cast<float>(Height(component));
  line.meanGap = 0.0f;
  ++blockCount;
}

void CDocAnalysis::JoinLine(TextBlock& line, int32_t position) {
  const ConnComp& component = components[position];
  memberNext[line.lastMember] = position;
  memberNext[position] = -1;
  line.lastMember = position;
  const int32_t n = line.memberCount;
  const double gap = static_cast<double>(int64_t{component.left} - line.right);
  line.meanHeight = static_cast<float>(
      (Height(component) + static_cast<double>(n) * static_cast<double>(line.meanHeight)) / (n + 1.0));
  line.meanGap = static_cast<float>((static_cast<double>(n - 1) * static_cast<double>(line.meanGap) + gap) /
                                    static_cast<double>(n));
  line.memberCount = n + 1;
  Rect grown;
  UnionRect(grown, RectOf(line), RectOf(component));
  SetBlockRect(line, grown);
}

void CDocAnalysis::BuildComponentLines() {
  if (!AllocateMemberChains()) {
    allocationFailed = true;
    return;
  }
  for (int32_t k = 0; k < components.count; ++k) {
    const ConnComp& c = components[k];
    if (std::max(Width(c), Height(c)) >= 5) StartLine(k);
  }
}

namespace {

// What the join test needs to know about the pair (component C, chosen line B).
struct JoinCase {
  // Whether the vertical overlap ratio of C and B exceeds `threshold`. Asked only by the rules
  // that need it, and answered without a division.
  bool RowsOverlap(const RatioThreshold& threshold) const {
    return ExtentOverlapExceeds(cTop, cBottom, bTop, bBottom, threshold);
  }
  int32_t cTop, cBottom, bTop, bBottom;
  int64_t g;  // C.left - B.right
  int64_t hC;
  int64_t hB;
  int64_t d;  // min(|hC - m|, |hC - hB|), m the truncated mean height of B
  int64_t r;  // min(hC, m)
  int64_t c;  // distance of the centre rows, halved
  double G;   // B's mean gap
};

// Both row indexes below cut the rows into bands of 32. Rows outside the image fall into the
// first or last band; the mapping stays monotone, so a range of rows still maps to a range of
// bands that holds every band its rows reach.
constexpr int32_t kBandShift = 5;

int64_t BandCount(int32_t imageHeight) {
  return (int64_t{imageHeight > 0 ? imageHeight : 1} + (1 << kBandShift) - 1) >> kBandShift;
}

int64_t BandOf(int32_t row, int64_t bands) {
  const int64_t band = row >> kBandShift;
  return band < 0 ? 0 : (band >= bands ? bands - 1 : band);
}

// The components of the sorted list by bands of 32 rows: for each band, the positions of the
// components that reach into it, in list order. A component sharing a row with a rectangle is
// listed in a band that the rectangle covers, so the first one after position k is the first
// one found in any of those bands.
class ComponentBands {
 public:
  bool Build(const ConnCompList& list, int32_t imageHeight) {
    list_ = &list;
    bands_ = BandCount(imageHeight);
    if (!startStorage_.Allocate(bands_ + 1)) return false;
    starts_ = startStorage_.get();
    std::fill(starts_, starts_ + bands_ + 1, 0);
    // Most components reach into one band or two, about as often either way; the first and the
    // last band are counted without a branch, and only taller components loop over the bands
    // between.
    for (const ConnComp& c : list) {
      const int64_t first = Band(c.top);
      const int64_t last = Band(c.bottom - 1);
      ++starts_[first + 1];
      starts_[last + 1] += last > first ? 1 : 0;
      for (int64_t band = first + 1; band < last; ++band) ++starts_[band + 1];
    }
    for (int64_t band = 0; band < bands_; ++band) starts_[band + 1] += starts_[band];
    OwnedArray<int64_t> fill;
    if (!positionStorage_.Allocate(starts_[bands_] + 1) || !fill.Allocate(bands_)) return false;
    positions_ = positionStorage_.get();
    std::copy(starts_, starts_ + bands_, fill.get());
    // The same way: a component in one band only writes its second entry to the spare slot past
    // the end, which no band reaches.
    const int64_t spare = starts_[bands_];
    for (int32_t q = 0; q < list.count; ++q) {
      const int64_t first = Band(list[q].top);
      const int64_t last = Band(list[q].bottom - 1);
      positions_[fill[first]++] = q;
      for (int64_t band = first + 1; band < last; ++band) positions_[fill[band]++] = q;
      const bool second = last > first;
      positions_[second ? fill[last] : spare] = q;
      fill[last] += second ? 1 : 0;
    }
    fill.Release();
    if (!cursorStorage_.Allocate(bands_)) return false;
    cursors_ = cursorStorage_.get();
    std::copy(starts_, starts_ + bands_, cursors_);
    return true;
  }

  // The first component after position k whose vertical overlap ratio with `reference` exceeds
  // `threshold`, or null.
  // Line building asks with k rising, so each band's cursor walks its positions once.
  const ConnComp* FirstOverlapping(int32_t k, const Rect& reference, const RatioThreshold& threshold) {
    if (k < lastK_) std::copy(starts_, starts_ + bands_, cursors_);  // never in line building; kept exact
    lastK_ = k;
    int32_t first = list_->count;
    for (int64_t band = Band(reference.top), last = Band(reference.bottom - 1); band <= last; ++band) {
      const int32_t* end = positions_ + starts_[band + 1];
      int64_t& cursor = cursors_[band];
      while (positions_ + cursor != end && positions_[cursor] <= k) ++cursor;
      for (const int32_t* p = positions_ + cursor; p != end && *p < first; ++p) {
        const ConnComp& c = (*list_)[*p];
        if (ExtentOverlapExceeds(c.top, c.bottom, reference.top, reference.bottom, threshold)) {
          first = *p;
          break;
        }
      }
    }
    return first < list_->count ? &(*list_)[first] : nullptr;
  }

 private:
  int64_t Band(int32_t row) const { return BandOf(row, bands_); }
  const ConnCompList* list_ = nullptr;
  int64_t bands_ = 0;
  OwnedArray<int64_t> startStorage_;
  OwnedArray<int32_t> positionStorage_;
  OwnedArray<int64_t> cursorStorage_;
  // Plain pointers to the three arrays, for the search loop.
  int64_t* starts_ = nullptr;
  int32_t* positions_ = nullptr;
  int64_t* cursors_ = nullptr;  // per band, the first position after the last k asked about
  int32_t lastK_ = -1;
};

// Tall component (hC >= 15) on a line that rule 4.1 did not take: it joins when the next
// component on its row is spaced and shaped like it, or, with nothing after it, when B is a
// single component roughly centred on C's row.
bool TallConfirmation(const ConnCompList& list, ComponentBands& bands, int32_t k, const TextBlock& b,
                      const JoinCase& j) {
  const ConnComp& cc = list[k];
  const ConnComp* next = bands.FirstOverlapping(k, RectOf(cc), kNextOnTallRow);
  if (next == nullptr) return b.memberCount == 1 && j.c < j.r / 4 && j.g < 200;
  const int64_t n = int64_t{next->left} - cc.right;
  const int64_t hN = Height(*next);
  const bool spacing =
      (std::llabs(n - j.g) < std::min(n, j.g) / 3 && (2.5 * j.G > j.g || j.G == 0)) || std::max(n, j.g) < 10;
  const bool shape = std::llabs(hN - j.hB) < j.hB / 4;
  return spacing && shape;
}

// Small component far right of its line (g >= 35): it joins when the next component on B's
// row follows it closely and has B's height.
bool WideGapConfirmation(const ConnCompList& list, ComponentBands& bands, int32_t k, const TextBlock& b,
                         const JoinCase& j) {
  const ConnComp* next = bands.FirstOverlapping(k, RectOf(b), kNextOnLineRow);
  if (next == nullptr) return false;
  return int64_t{next->left} - list[k].right < 35 && j.g < 45 && std::llabs(Height(*next) - j.hB) < j.hB / 3;
}

// Rule 5.2 needs the spread of the gaps on a line: the members' gaps from the second member on,
// folded in member order (a gap that raises the largest is not compared with the smallest).
// Members are only added while lines are built, so each line's fold goes on along its chain
// from the last member it took.
class GapSpreads {
 public:
  void Start(int32_t line, int32_t k) { spreads_[line] = GapSpread{k}; }

  // Gap g lies within the spread of the gaps already on the line.
  bool Within(int32_t line, const ConnCompList& list, const int32_t* memberNext, int64_t g) {
    GapSpread& spread = spreads_[line];
    for (int32_t k = memberNext[spread.folded]; k != -1; k = memberNext[k]) {
      spread.folded = k;
      spread.Fold(list[k].gapBefore);
    }
    const int64_t largest = std::min<int64_t>(spread.largest, 30);
    return g < largest && g > std::max<int64_t>(spread.smallest, 10);
  }

 private:
  struct GapSpread {
    int32_t folded;  // position of the last member folded; the first member is never folded
    int64_t largest = 0;
    int64_t smallest = 150;
    void Fold(int64_t x) {
      if (x > largest) {
        largest = x;
      } else if (x < smallest) {
        smallest = x;
      }
    }
  };
  GapSpread spreads_[kBlockTableSize];
};

// The join test of C (position k of the sorted list) against its chosen line B: the first rule
// that says join decides.
bool JoinTest(const ConnCompList& list, const int32_t* memberNext, ComponentBands& bands, GapSpreads& spreads,
              int32_t k, int32_t line, const TextBlock& b, const JoinCase& j, int32_t classDistance,
              int32_t referenceHeight) {
  // A component far from the body-text class joins only a line it lies squarely on.
  if (classDistance > 2) return j.RowsOverlap(kSquarelyOnLine) && j.g < 15;

  // 1: regular spacing, like the line's mean gap.
  if (j.g < 25 && j.d < j.r / 4 && std::llabs(TruncateToInt32(static_cast<double>(j.g) - j.G)) <= j.g / 3) {
    return true;
  }
  // 2: close, same height, and the line has no gap yet.
  if (j.g < 15 && j.d < j.r / 5 && j.G == 0) return true;
  // 3: close, well inside the line's rows, and small against body text.
  if (j.g < 15 && j.RowsOverlap(kWellInsideRows) && 0.8 * referenceHeight > j.hC) return true;
  // 4: squarely on the line.
  if (j.RowsOverlap(kSquarelyOnLine)) {
    if (j.g < 15 && j.d < j.r / 3) return true;
    if (j.hC >= 15) return TallConfirmation(list, bands, k, b, j);
    if (j.g >= 35 && WideGapConfirmation(list, bands, k, b, j)) return true;
  }
  // 5: small components only.
  if (j.hC >= 15) return false;
  if (0.9 * j.G < j.g && j.g < 1.1 * j.G) return true;
  return spreads.Within(line, list, memberNext, j.g);
}

// Which lines may share a row with a given band of rows. The rows are cut into bands of 32;
// each band keeps a bit per line of the table, set once the line reaches into the band. Lines
// only grow while lines are built, so bits are only ever set. A query ORs the bands it covers
// and visits the set bits in table order: a superset of the lines sharing a row, in the order
// the rules need, for the price of the few bands instead of every line of the table.
class LineIndex {
 public:
  static constexpr int32_t kWords = (kBlockTableSize + 63) / 64;

  bool Allocate(int32_t imageHeight) {
    bands_ = BandCount(imageHeight);
    const int64_t words = int64_t{kWords} * bands_;
    // Every band starts in a slice of one shared block, so that a page's bands cost one
    // allocation instead of one each; a band that outgrows its slice moves to a block of its own.
    if (!bitStorage_.Allocate(words) || !byRightStorage_.Allocate(bands_) ||
        !firstSlices_.Allocate(bands_ * BandList::kFirstSlice)) {
      return false;
    }
    bits_ = bitStorage_.get();
    byRight_ = byRightStorage_.get();
    std::memset(bits_, 0, sizeof(uint64_t) * static_cast<size_t>(words));
    for (int64_t band = 0; band < bands_; ++band) {
      byRight_[band].lines = firstSlices_.get() + band * BandList::kFirstSlice;
      byRight_[band].capacity = BandList::kFirstSlice;
    }
    return true;
  }

  // Records that `line` now covers rows [top, bottom) and ends at column `right`: lines only
  // grow, so it joins the bands it newly reaches and moves up in the bands it was in. Returns
  // false when storage for a band's list cannot be had.
  bool Note(int32_t line, int32_t top, int32_t bottom, int32_t right) {
    right_[line] = right;
    for (int64_t band = Band(top), last = Band(bottom - 1); band <= last; ++band) {
      uint64_t& word = bits_[band * kWords + line / 64];
      const uint64_t bit = uint64_t{1} << (line % 64);
      BandList& list = byRight_[band];
      int32_t at;
      if ((word & bit) == 0) {
        if (list.count == list.capacity && !list.Grow()) return false;
        word |= bit;
        at = list.count++;
        list.highest = std::max(list.highest, line);
      } else {
        at = 0;
        while (list.lines[at] != line) ++at;
      }
      // Keep the list ordered by right, largest first, and by table position on equal rights.
      for (; at > 0 && Before(line, list.lines[at - 1]); --at) list.lines[at] = list.lines[at - 1];
      list.lines[at] = static_cast<int16_t>(line);
    }
    return true;
  }

  // The line with the largest right end, the first in the table among equal ones, whose rows
  // overlap [top, bottom) by more than `threshold` (rows of line l: lineTop[l] to
  // lineBottom[l]); -1 if there is none. That is the line nearest to a component's left edge,
  // gap = left - right, among those sharing most of its rows. A band's lines are visited in
  // that order, so each band's search ends at its first match.
  int32_t NearestSharingRows(int32_t top, int32_t bottom, const int32_t* lineTop, const int32_t* lineBottom,
                             const RatioThreshold& threshold) const {
    int32_t best = -1;
    for (int64_t band = Band(top), last = Band(bottom - 1); band <= last; ++band) {
      const BandList& list = byRight_[band];
      for (int32_t k = 0; k < list.count; ++k) {
        const int32_t l = list.lines[k];
        if (best != -1 && !Before(l, best)) break;
        if (ExtentOverlapExceeds(top, bottom, lineTop[l], lineBottom[l], threshold)) {
          best = l;
          break;
        }
      }
    }
    return best;
  }

  // Calls visit(line) for the lines from `from` on, below `count`, that reach into the bands of
  // rows [top, bottom), in table order.
  template <typename Visit>
  void ForEachLine(int32_t top, int32_t bottom, int32_t from, int32_t count, Visit visit) const {
    const int64_t firstBand = Band(top);
    const int64_t lastBand = Band(bottom - 1);
    // Only the words up to the last line any of the bands holds can have a bit set. Most
    // queries cover one band or two, about as often either way: the first and the last band are
    // read without a branch (twice the same one changes nothing), and only the bands between
    // need a loop.
    int32_t highest = std::max(byRight_[firstBand].highest, byRight_[lastBand].highest);
    for (int64_t band = firstBand + 1; band < lastBand; ++band) highest = std::max(highest, byRight_[band].highest);
    if (highest < from) return;
    const int32_t firstWord = from / 64;
    const int32_t endWord = std::min((count + 63) / 64, highest / 64 + 1);
    for (int32_t w = firstWord; w < endWord; ++w) {
      uint64_t word = bits_[firstBand * kWords + w] | bits_[lastBand * kWords + w];
      for (int64_t band = firstBand + 1; band < lastBand; ++band) word |= bits_[band * kWords + w];
      if (w == firstWord) word &= ~uint64_t{0} << (from % 64);
      for (; word != 0; word &= word - 1) visit(w * 64 + TrailingZeros(word));
    }
  }

 private:
  int64_t Band(int32_t row) const { return BandOf(row, bands_); }
  struct BandList {
    static constexpr int32_t kFirstSlice = 16;
    int16_t* lines = nullptr;  // in the band's slice of the shared block, or in `own`
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t highest = -1;     // the last line in the table that reaches into the band
    OwnedArray<int16_t> own;  // empty while the lines are still in the slice
    bool Grow() {
      const int32_t grown = std::min(kBlockTableSize, capacity * 2);
      if (own.get() != nullptr) {
        if (!own.Resize(grown)) return false;
      } else {
        if (!own.Allocate(grown)) return false;
        std::memcpy(own.get(), lines, sizeof(int16_t) * static_cast<size_t>(count));
      }
      lines = own.get();
      capacity = grown;
      return true;
    }
  };
  // Whether line a comes before line b: further right, or as far right and earlier in the table.
  bool Before(int32_t a, int32_t b) const { return right_[a] > right_[b] || (right_[a] == right_[b] && a < b); }

  OwnedArray<uint64_t> bitStorage_;
  OwnedArray<BandList> byRightStorage_;
  OwnedArray<int16_t> firstSlices_;
  // Plain pointers to the first two, for the search loops.
  uint64_t* bits_ = nullptr;
  BandList* byRight_ = nullptr;  // per band, its lines ordered by Before
  int32_t right_[kBlockTableSize] = {};
  int64_t bands_ = 0;
};

}  // namespace

void CDocAnalysis::BuildLines() {
  if (!SortByLeft(components)) {
    allocationFailed = true;
    return;
  }

  LineIndex index;
  ComponentBands bands;
  GapSpreads spreads;
  if (!index.Allocate(imageHeight) || !bands.Build(components, imageHeight) || !AllocateMemberChains()) {
    allocationFailed = true;
    return;
  }
  // The lines' rectangles packed apart from the table for the searches below.
  int32_t lineLeft[kBlockTableSize], lineTop[kBlockTableSize], lineRight[kBlockTableSize], lineBottom[kBlockTableSize];
  auto noteLine = [&](int32_t l) {
    lineLeft[l] = blocks[l].left;
    lineTop[l] = blocks[l].top;
    lineRight[l] = blocks[l].right;
    lineBottom[l] = blocks[l].bottom;
    if (!index.Note(l, blocks[l].top, blocks[l].bottom, blocks[l].right)) allocationFailed = true;
  };
  auto startLine = [&](int32_t k) {
    if (blockCount >= kBlockTableSize) return;
    StartLine(k);
    spreads.Start(blockCount - 1, k);
    noteLine(blockCount - 1);
  };

  for (int32_t k = 0; k < components.count && !allocationFailed; ++k) {
    ConnComp& c = components[k];
    if (InkDensity(c) < 0.05) continue;
    const Rect cRect = RectOf(c);

    // The candidate line nearest to C's left edge among those sharing most of C's rows; the
    // first in the table on a tie.
    // Lines sharing no row have ratio 0 and are never candidates.
    const int32_t chosen = index.NearestSharingRows(c.top, c.bottom, lineTop, lineBottom, kCandidateOverlap);
    if (chosen == -1) {
      if (Height(c) <= int64_t{3} * referenceHeight) startLine(k);
      continue;
    }
    TextBlock& b = blocks[chosen];

    // Crowding: the grown line must not run into a later line.
    Rect grown;
    UnionRect(grown, cRect, RectOf(b));
    // Only lines that share an area with the grown line can crowd it.
    bool crowded = false;
    if (chosen + 1 < blockCount) {
      index.ForEachLine(grown.top, grown.bottom, chosen + 1, blockCount, [&](int32_t l) {
        crowded |= AreaOverlapExceeds(grown, Rect{lineLeft[l], lineTop[l], lineRight[l], lineBottom[l]}, 2, 5);
      });
    }
    if (crowded) {
      if (Height(c) > 5) startLine(k);
      continue;
    }

    JoinCase j;
    j.cTop = c.top;
    j.cBottom = c.bottom;
    j.bTop = b.top;
    j.bBottom = b.bottom;
    j.g = int64_t{c.left} - b.right;
    j.hC = Height(c);
    j.hB = int64_t{b.bottom} - b.top;
    const int64_t m = TruncateToInt32(b.meanHeight);
    j.d = std::min(std::llabs(j.hC - m), std::llabs(j.hC - j.hB));
    j.r = std::min(j.hC, m);
    j.c = std::llabs((int64_t{c.top} + c.bottom) - (int64_t{b.top} + b.bottom)) / 2;
    j.G = b.meanGap;
    c.gapBefore = static_cast<int32_t>(j.g);  // kept if C joins: its record is the member

    const int32_t classDistance = std::abs(c.heightClass - referenceClass);
    if (JoinTest(components, memberNext.get(), bands, spreads, k, chosen, b, j, classDistance, referenceHeight)) {
      JoinLine(b, k);
      noteLine(chosen);
    } else if (Height(c) > 5) {
      startLine(k);
    }
  }
}

}  // namespace inklayout
