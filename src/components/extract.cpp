// Connected-component extraction: one pass over the rectangle, row by row, labelling
// 8-connected ink into components that are merged in place during the scan. Then specks and
// marks much taller than the page's typical mark are dropped, the typical size coming from a
// histogram of component sizes whose bound carries from one analysis to the next.
//
// The classic description keeps one label per column of the row above. Here the row above is
// kept as its list of labelled runs instead, and a merged-away component points at the one that
// absorbed it (a union-find parent). Rewriting a label buffer after a merge and resolving a run's
// label through its parents give the same component for every run that is looked at, so the
// components, their boxes and pixel counts are exactly those of the column-by-column scan, at
// the cost of the runs instead of the width of every row.
#include <algorithm>
#include <cstring>

#include "components/find_runs.h"
#include "engine/doc_analysis.h"
#include "platform/union_find.h"

namespace inklayout {
namespace {

struct LabelledRun {
  int32_t beforeStart;  // the column left of the run's first one
  int32_t end;          // one past the last column
  int32_t label;        // the component of the run, possibly merged away since
};

// Whether `row` has ink in columns [from, to], a span of at most nine columns, so within two
// bytes. Both bytes are read and masked instead of testing pixel by pixel: which short runs
// have ink below is noise, and a branch per pixel mispredicts on it.
inline bool AnyInkNear(const uint8_t* row, int32_t from, int32_t to) {
  const int32_t first = from >> 3;
  // Column c of the two bytes is bit 15 - (c - 8 * first). When both columns share a byte, the
  // second copy of it lies wholly outside the mask.
  const uint32_t window = (uint32_t{row[first]} << 8) | row[to >> 3];
  const uint32_t mask = (0xFFFFu >> (from - 8 * first)) & (0xFFFFu << (15 - (to - 8 * first)));
  return (window & mask) != 0;
}

// Union-find parents of the components, one entry per component, grown as they are created.
struct Parents {
  OwnedArray<int32_t> parent;
  int32_t size = 0;
  int32_t capacity = 0;

  bool Reserve() {
    if (size < capacity) return true;
    const int32_t grown = capacity == 0 ? 1024 : (capacity > INT32_MAX / 2 ? INT32_MAX : capacity * 2);
    if (!parent.Resize(grown)) return false;
    capacity = grown;
    return true;
  }
};

// Out of line: merged labels are rare, and the hot loop stays small without it.
[[gnu::noinline]] int32_t Find(int32_t* parent, int32_t label) {
  return FindRoot([parent](int32_t i) -> int32_t& { return parent[i]; }, label);
}

// The component that a run's label stands for now. A component is merged away exactly when its
// parent changes, so most runs are answered by the record the caller touches next anyway,
// without reaching into the parents.
inline int32_t Resolve(const ConnComp* components, int32_t* parent, int32_t label) {
  return components[label].status == Removed ? Find(parent, label) : label;
}

// The run joins two components: the one created first survives. Returns the survivor.
[[gnu::noinline]] int32_t MergeComponents(ConnComp* components, int32_t* parent, int32_t label, int32_t current,
                                          int32_t y) {
  const int32_t survivor = std::min(label, current);
  const int32_t absorbed = std::max(label, current);
  ConnComp& s = components[survivor];
  ConnComp& b = components[absorbed];
  s.left = std::min(s.left, b.left);
  s.right = std::max(s.right, b.right);
  s.top = std::min(s.top, b.top);
  s.bottom = y + 1;
  AddPixels(s.pixelCount, b.pixelCount);
  b.status = Removed;
  parent[absorbed] = survivor;
  return survivor;
}

// Fills in a new component made of the run [x, j) of row y. Field by field: the record's
// padding is never read.
inline void StartComponent(ConnComp& fresh, int32_t x, int32_t j, int32_t y) {
  fresh.left = x;
  fresh.top = y;
  fresh.right = j;
  fresh.bottom = y + 1;
  fresh.pixelCount = j - x;
  fresh.status = Fresh;
  fresh.heightClass = 0;
  fresh.gapBefore = 0;
}

// The same when the list or the parents are full: grows them first. Returns the component's
// position, or -1 when storage for it cannot be had.
[[gnu::noinline]] int32_t StartComponentGrowing(ConnCompList& list, Parents& parents, int32_t x, int32_t j, int32_t y) {
  if (!ReserveGrowing(list) || !parents.Reserve()) return -1;
  const int32_t label = list.count;
  StartComponent(list[label], x, j, y);
  parents.parent[label] = label;
  list.count = parents.size = label + 1;
  return label;
}

}  // namespace

void CDocAnalysis::ExtractComponents(Rect& r, BitImage image, ConnCompList& list) {
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;

  // Runs are separated by background, so a row holds at most (width + 1) / 2 of them; each list
  // of labelled runs ends with a sentinel that lies right of every window.
  const size_t maxRuns = static_cast<size_t>((int64_t{r.right} - r.left) / 2 + 1);
  const LabelledRun sentinel{INT32_MAX, INT32_MAX, -1};
  OwnedArray<LabelledRun> runsAboveStorage, runsHereStorage;
  OwnedArray<int32_t> edgeStorage;
  if (!runsAboveStorage.Allocate(maxRuns + 1) || !runsHereStorage.Allocate(maxRuns + 1) ||
      !edgeStorage.Allocate(2 * maxRuns + kEdgeSlack)) {
    allocationFailed = true;
    return;
  }
  // The two run lists trade places every row, so the loop works on plain pointers to them.
  LabelledRun* runsAbove = runsAboveStorage.get();
  LabelledRun* runsHere = runsHereStorage.get();
  int32_t* const edges = edgeStorage.get();

  Parents parents;
  runsAbove[0] = sentinel;
  const RunFinder findRuns = ChosenRunFinder();
  const int64_t byteEnd = (int64_t{r.right} + 7) / 8;

  for (int32_t y = r.top; y < r.bottom && !allocationFailed; ++y) {
    const int32_t runCount = findRuns(image[y], r.left, r.right, byteEnd, edges);
    // On the last row the row itself stands in below, so that the look below always reads a
    // real row; its answer is then discarded.
    const bool hasRowBelow = y + 1 < r.bottom;
    const uint8_t* rowBelow = image[hasRowBelow ? y + 1 : y];
    // The hot loop works on plain pointers; only reserving room for a component can move the
    // storage.
    ConnComp* records = list.data;
    int32_t* parent = parents.parent.get();
    const LabelledRun* above = runsAbove;  // runs above that end left of every later window are passed
    LabelledRun* here = runsHere;
    for (const int32_t* edge = edges; edge != edges + 2 * runCount; edge += 2) {
      const int32_t x = edge[0];
      const int32_t j = edge[1];

      // Connect to the row above through the run widened by one column on each side, so that
      // diagonal contact counts: the runs above that end at x or later and start at j or
      // earlier, before j + 1. (Clipping the window to the rectangle changes nothing, since
      // every run above lies inside it.) Comparing the column before each start with j keeps
      // the sentinel out of reach even of a run that ends at column INT32_MAX.
      while (above->end < x) ++above;
      int32_t current;
      if (above->beforeStart < j) {
        // The run goes on with the first run above; any further ones join its component.
        current = Resolve(records, parent, above->label);
        ConnComp& c = records[current];
        c.left = std::min(c.left, x);
        c.right = std::max(c.right, j);
        c.bottom = y + 1;
        AddPixels(c.pixelCount, j - x);
        for (const LabelledRun* q = above + 1; q->beforeStart < j; ++q) {
          const int32_t label = Resolve(records, parent, q->label);
          if (label != current) current = MergeComponents(records, parent, label, current, y);
        }
      } else {
        // A run of 1 to 3 pixels touching nothing above is noise unless the row below goes on
        // with it; the look below starts at image column 0, not at the rectangle's left edge.
        // It is taken for every new run and combined with the length test without
        // short-circuiting, since whether a run is short is as unpredictable as what lies below
        // it. A longer run ignores the answer, and its look is cut to nine columns to stay
        // within two bytes.
        const int32_t from = std::max(x - 1, 0);
        const int32_t to = static_cast<int32_t>(std::min<int64_t>(std::min(j, r.right - 1), int64_t{from} + 8));
        const bool starts = (j - x > 3) | (hasRowBelow & AnyInkNear(rowBelow, from, to));
        if (!starts) continue;
        // The parents hold one entry per component, so both lists have the same count. Only
        // when either is full does a call grow them; the common case stays inline, where it
        // keeps the loop's registers.
        current = list.count;
        if (current < list.capacity && current < parents.capacity) {
          StartComponent(records[current], x, j, y);
          parent[current] = current;
          list.count = parents.size = current + 1;
        } else {
          current = StartComponentGrowing(list, parents, x, j, y);
          if (current < 0) {
            allocationFailed = true;
            break;
          }
          records = list.data;
          parent = parents.parent.get();
        }
      }
      *here++ = LabelledRun{x - 1, j, current};
    }
    *here = sentinel;
    std::swap(runsAbove, runsHere);
  }

  // The list keeps the room it grew into. glibc serves a large block from the heap once a block
  // as large has been freed; shrinking the list first would free a smaller one, and every
  // page's list would come from freshly mapped memory, a page fault per 4 KiB.
  if (allocationFailed) return;

  // Merged-away components and specks leave the list in one pass, and marks far taller than
  // the typical size in another; both keep the order of the rest.
  CompactComponentsIf(list,
                      [](const ConnComp& c) { return c.status == Removed || int64_t{Height(c)} * Width(c) < 20; });
  MeasureSizeLimit(list);
  CompactComponentsIf(list, [this](ConnComp& c) {
    ClassifyBySize(c);
    return c.status == Tall;
  });
}

// The size bound from the histogram of component sizes (the larger of width and height): the
// last peak below 220, moved towards the most frequent size.
void CDocAnalysis::MeasureSizeLimit(const ConnCompList& list) {
  // Only the first min(n, 220) sizes are ever looked at, so larger ones are not counted. The
  // largest size is found in the same pass: every size lies below n, so counting all sizes
  // below 220 counts exactly those below min(n, 220).
  constexpr int32_t kSizesLookedAt = 220;
  int64_t largest = 0;
  int32_t hist[kSizesLookedAt] = {};
  int8_t slope[kSizesLookedAt] = {};
  for (const ConnComp& c : list) {
    const int32_t size = std::max(Width(c), Height(c));
    largest = std::max<int64_t>(largest, size);
    if (size < kSizesLookedAt) ++hist[size];
  }
  const int64_t n = largest + 3;
  const int32_t e = static_cast<int32_t>(std::min<int64_t>(n, kSizesLookedAt));

  for (int32_t j = 11; j <= e - 2; ++j) {
    const int32_t p = hist[j - 1];
    const int32_t q = hist[j];
    const int32_t next = hist[j + 1];
    if (next < p && p >= q) {
      slope[j] = -1;
    } else if (next > p && next >= q) {
      slope[j] = 1;
    }
  }

  int64_t limit = sharedSizeBound_.load(std::memory_order_relaxed);
  // The last peak: slopes are zero outside 11 .. e - 2, so no peak lies above e - 3.
  for (int32_t k = e - 3; k >= 1; --k) {
    if (slope[k - 1] == 1 && slope[k + 1] == -1) {
      limit = k;
      break;
    }
  }

  int32_t mostFrequent = -1;
  int32_t best = 0;
  for (int32_t k = 13; k <= e - 3; ++k) {
    if (hist[k] > best) {
      mostFrequent = k;
      best = hist[k];
    }
  }

  limit = std::min<int64_t>(limit + 10, mostFrequent + 30);
  sizeLimit = static_cast<int32_t>(std::max<int64_t>(limit, INT32_MIN));
  sharedSizeBound_.store(sizeLimit, std::memory_order_relaxed);
}

void CDocAnalysis::ClassifyBySize(ConnComp& component) const {
  const int64_t limit = (int64_t{4} * sizeLimit) / 3;
  component.status = Height(component) > limit ? Tall : Kept;
}

}  // namespace inklayout
