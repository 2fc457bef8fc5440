// Proximity merge (mode 4): components whose centres lie within 5 pixels of each other are
// merged, pass after pass, until a pass merges nothing; components that merging made too tall
// are dropped at the end.
//
// The classic pass removes a merged-away component from the list at once, so that the inner
// index then skips the component that moved into its place. Here a merged-away component is
// only marked (status Fresh) and the whole list is compacted once at the end of the pass; after
// a merge the next unmarked component is skipped. The pairs visited, and so the result, are the
// same, without moving the list once per merge.
//
// For component i the inner loop looks, in list order, for the first later component that
// starts above i's bottom and whose centre is within 5 of i's. Only components whose centre
// column lies within 5 of i's can be that one, so each pass files the components by centre
// column, in strips of 8, in list order: the two strips around i's centre hold every one that
// can merge with it, and the first of them in list order is the one the plain scan would find.
#include <algorithm>

#include "engine/doc_analysis.h"

namespace inklayout {
namespace {

int64_t CentreColumn(const ConnComp& c) { return (int64_t{c.left} + c.right) / 2; }
int64_t CentreRow(const ConnComp& c) { return (int64_t{c.top} + c.bottom) / 2; }

bool CentresNear(const ConnComp& a, const ConnComp& b) {
  const int64_t dy = CentreRow(b) - CentreRow(a);
  const int64_t dx = CentreColumn(a) - CentreColumn(b);
  return dy * dy + dx * dx <= 25;
}

// Component j joins component i.
void Absorb(ConnComp& into, ConnComp& from) {
  Rect merged;
  UnionRect(merged, RectOf(into), RectOf(from));
  into.left = merged.left;
  into.top = merged.top;
  into.right = merged.right;
  into.bottom = merged.bottom;
  AddPixels(into.pixelCount, from.pixelCount);
  from.status = Fresh;
}

// The components of one pass filed by centre column: strip s holds, in list order, the
// positions of the components whose centre column c has c / 8 == s (centres lie inside the
// image; strip numbers are clamped all the same).
class Strips {
 public:
  static constexpr int32_t kShift = 3;

  bool File(const ConnComp* c, int32_t count) {
    int64_t widest = 0;
    for (int32_t k = 0; k < count; ++k) widest = std::max(widest, CentreColumn(c[k]));
    strips_ = (widest >> kShift) + 1;
    if (!startStorage_.Allocate(strips_ + 1) || !positionStorage_.Allocate(count) ||
        !cursorStorage_.Allocate(strips_)) {
      return false;
    }
    starts_ = startStorage_.get();
    positions_ = positionStorage_.get();
    cursors_ = cursorStorage_.get();
    std::fill(starts_, starts_ + strips_ + 1, 0);
    for (int32_t k = 0; k < count; ++k) ++starts_[Strip(c[k]) + 1];
    for (int64_t s = 0; s < strips_; ++s) starts_[s + 1] += starts_[s];
    for (int32_t k = 0; k < count; ++k) positions_[starts_[Strip(c[k])]++] = k;
    // Filling moved each start to the next strip's; move them back.
    for (int64_t s = strips_; s > 0; --s) starts_[s] = starts_[s - 1];
    starts_[0] = 0;
    // A loop rather than std::copy, whose inlined memmove GCC 12 warns about with a bound it
    // wrongly takes to be negative here.
    for (int64_t s = 0; s < strips_; ++s) cursors_[s] = starts_[s];
    return true;
  }

  // Passes, in every strip, the positions up to `position`; positions asked about later in the
  // pass never lie below it, so each strip is walked once per pass.
  void Pass(int32_t position) { passed_ = position; }

  // The first position in [from, end) whose component is unmarked and has its centre within 5
  // of `centre`'s, or `end`.
  int32_t FirstNear(const ConnComp* c, const ConnComp& centre, int32_t from, int32_t end) {
    const int64_t column = CentreColumn(centre);
    int32_t first = end;
    const int64_t low = StripOf(column - 5);
    const int64_t high = StripOf(column + 5);
    for (int64_t s = low; s <= high; ++s) {
      const int32_t* stop = positions_ + starts_[s + 1];
      int32_t& cursor = cursors_[s];
      while (positions_ + cursor != stop && positions_[cursor] <= passed_) ++cursor;
      const int32_t* p = positions_ + cursor;
      while (p != stop && *p < from) ++p;
      for (; p != stop && *p < first; ++p) {
        if (c[*p].status != Fresh && CentresNear(centre, c[*p])) first = *p;
      }
    }
    return first;
  }

 private:
  // Clamped at both ends, so that the strips of a range of columns are still the clamped range.
  int64_t StripOf(int64_t column) const { return std::min(strips_ - 1, std::max<int64_t>(0, column >> kShift)); }
  int64_t Strip(const ConnComp& c) const { return StripOf(CentreColumn(c)); }
  int64_t strips_ = 0;
  OwnedArray<int32_t> startStorage_, positionStorage_, cursorStorage_;
  // Plain pointers to the three arrays, for the search loops.
  int32_t* starts_ = nullptr;
  int32_t* positions_ = nullptr;
  int32_t* cursors_ = nullptr;  // per strip, the first entry not yet passed
  int32_t passed_ = -1;
};

// The first position from `from` on whose component starts at or below `bottom`; the list is
// ordered by top. Searched outward from `from` first, since that position is usually near.
int32_t FirstStartingAtOrBelow(const ConnComp* c, int32_t from, int32_t count, int32_t bottom) {
  int32_t low = from;  // every position before low starts above bottom
  int32_t step = 1;
  while (low < count && c[low].top < bottom) {
    const int32_t high = count - low > step ? low + step : count;
    if (c[high - 1].top >= bottom) {
      return static_cast<int32_t>(
          std::partition_point(c + low, c + high, [bottom](const ConnComp& k) { return k.top < bottom; }) - c);
    }
    low = high;
    step *= 2;
  }
  return low;
}

}  // namespace

void CDocAnalysis::MergeNearbyComponents(ConnCompList& list) {
  Strips strips;
  bool changed;
  do {
    changed = false;
    ConnComp* c = list.data;
    const int32_t count = list.count;
    if (!strips.File(c, count)) {
      allocationFailed = true;
      return;
    }
    for (int32_t i = 0; i < count; ++i) {
      if (c[i].status == Fresh) continue;
      strips.Pass(i);
      for (int32_t j = i + 1; j < count;) {
        // Nothing from the first component starting at or below i's bottom on is compared.
        const int32_t end = FirstStartingAtOrBelow(c, j, count, c[i].bottom);
        j = strips.FirstNear(c, c[i], j, end);
        if (j >= end) break;
        Absorb(c[i], c[j]);
        changed = true;
        ClassifyBySize(c[i]);
        // The next unmarked component is passed over, whatever it is.
        for (++j; j < count && c[j].status == Fresh;) ++j;
        ++j;
      }
    }
    CompactComponents(list, Fresh);
  } while (changed);
  CompactComponents(list, Tall);
}

}  // namespace inklayout
