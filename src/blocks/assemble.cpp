// General-mode block assembly: line fragments that lie on one text line, or overlap one
// another, are joined into blocks, and blocks that do not look like text are dropped.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/doc_analysis.h"
#include "lines/overlap.h"
#include "platform/bits.h"

namespace inklayout {
namespace {

struct Pair {
  Rect a;  // the earlier block
  Rect b;  // the later block
  double heightA;
  double heightB;
  double unionHeight;
};

Pair Measure(const TextBlock& first, const TextBlock& second) {
  Pair p;
  p.a = RectOf(first);
  p.b = RectOf(second);
  p.heightA = static_cast<double>(RectHeight(p.a));
  p.heightB = static_cast<double>(RectHeight(p.b));
  Rect u;
  UnionRect(u, p.a, p.b);
  p.unionHeight = static_cast<double>(RectHeight(u));
  return p;
}

// Step 2: fragments side by side on one line. Overlap ratios, heights and areas are held in
// single precision here.
bool OnOneLine(const TextBlock& first, const TextBlock& second, int32_t referenceHeight) {
  const int64_t edgeDistance =
      std::min(std::llabs(int64_t{first.right} - second.left), std::llabs(int64_t{second.right} - first.left));
  if (edgeDistance >= 15) return false;
  const Pair p = Measure(first, second);
  const float v = static_cast<float>(VerticalOverlapRatio(p.a, p.b));
  const float h = static_cast<float>(HorizontalOverlapRatio(p.a, p.b));
  const float heightA = static_cast<float>(p.heightA);
  const float heightB = static_cast<float>(p.heightB);
  const float smallerHeight = std::min(heightA, heightB);
  const float areaA = static_cast<float>(RectWidth(p.a) * RectHeight(p.a));
  const float areaB = static_cast<float>(RectWidth(p.b) * RectHeight(p.b));
  const double v64 = v;
  if (v64 > 0.7 && std::fabs(heightA - heightB) <= smallerHeight * 0.33333334f) return true;
  if (static_cast<double>(h) > 0.2 && p.unionHeight < 1.2 * referenceHeight) return true;
  if (v64 > 0.7 && std::min(areaA, areaB) > 500) return true;
  return false;
}

// Step 4: overlapping fragments whose union is barely taller than the taller of them.
bool Overlapping(const TextBlock& first, const TextBlock& second, int32_t referenceHeight) {
  const Pair p = Measure(first, second);
  return AreaOverlapRatio(p.a, p.b) > 0 && p.unionHeight <= 1.4 * referenceHeight &&
         std::max(p.heightA, p.heightB) / p.unionHeight > 0.85;
}

// Step 5 (e): the block's centre row lies near a peak of the row profile.
bool NearRowPeak(const TextBlock& block, const RecordList<ProfileSegment>& rowSegments) {
  const int64_t centre = (int64_t{block.top} + block.bottom) / 2;
  for (const ProfileSegment& segment : rowSegments) {
    if (std::llabs(centre - segment.peak) < 16) return true;
  }
  return false;
}

bool LooksLikeText(const CDocAnalysis& engine, const TextBlock& block, const RecordList<ProfileSegment>& rowSegments,
                   int32_t referenceHeight) {
  const int64_t w = int64_t{block.right} - block.left;
  const int64_t h = int64_t{block.bottom} - block.top;
  const double aspect = static_cast<double>(w) / static_cast<double>(h);
  if (0.6 * referenceHeight < h && h < 1.6 * referenceHeight && aspect > 0.5) return true;

  const int64_t area = w * h;
  if (area < 200) return false;
  const int64_t smaller = std::min(w, h);
  if (smaller < 0.65 * referenceHeight || smaller > 2.5 * referenceHeight) return false;
  int64_t ink = 0;
  engine.ForEachMember(block, [&ink](const ConnComp& member) { ink += member.pixelCount; });
  if (static_cast<double>(ink) / static_cast<double>(area) < 0.17) return false;
  if (aspect < 0.5) return false;
  return NearRowPeak(block, rowSegments);
}

// The table's rectangles packed apart from the table, so that the pair scans, which test every
// pair in every pass, read 16 bytes a block instead of a whole record. Kept in step with every
// join.
struct PackedRects {
  int32_t left[kBlockTableSize];
  int32_t top[kBlockTableSize];
  int32_t right[kBlockTableSize];
  int32_t bottom[kBlockTableSize];

  void Set(int32_t i, const TextBlock& b) {
    left[i] = b.left;
    top[i] = b.top;
    right[i] = b.right;
    bottom[i] = b.bottom;
  }
  void Remove(int32_t i, int32_t count) {
    for (int32_t* a : {left, top, right, bottom}) std::memmove(a + i, a + i + 1, sizeof(int32_t) * (count - i - 1));
  }

  // The first j from `from` on, below `count`, that step 2 might join to block i, or `count`.
  // A join needs facing edges within 15 pixels, and shared rows (rules a and c) or shared
  // columns (rule b). When the table is in order of top, a block whose top is at or below
  // `stopTop` shares no row with block i and makes a union at least 1.2 R high, and so does
  // every block after it. Four blocks at a time take 32-bit differences: an edge distance below
  // 15 is always exact, and one that wraps round can only let a pair through to the full test.
  int32_t NextOnOneLineCandidate(int32_t i, int32_t from, int32_t count, int32_t stopTop) const {
    int32_t j = from;
#if defined(__SSE2__)
    const __m128i leftI = _mm_set1_epi32(left[i]);
    const __m128i topI = _mm_set1_epi32(top[i]);
    const __m128i rightI = _mm_set1_epi32(right[i]);
    const __m128i bottomI = _mm_set1_epi32(bottom[i]);
    const __m128i stop = _mm_set1_epi32(stopTop - 1);
    const __m128i low = _mm_set1_epi32(-15);
    const __m128i high = _mm_set1_epi32(15);
    for (; j + 4 <= count; j += 4) {
      const __m128i leftJ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + j));
      const __m128i topJ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + j));
      const __m128i rightJ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + j));
      const __m128i bottomJ = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + j));
      const __m128i d1 = _mm_sub_epi32(rightI, leftJ);
      const __m128i d2 = _mm_sub_epi32(rightJ, leftI);
      const __m128i close = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi32(d1, low), _mm_cmplt_epi32(d1, high)),
                                         _mm_and_si128(_mm_cmpgt_epi32(d2, low), _mm_cmplt_epi32(d2, high)));
      const __m128i rows = _mm_and_si128(_mm_cmpgt_epi32(bottomI, topJ), _mm_cmpgt_epi32(bottomJ, topI));
      const __m128i columns = _mm_and_si128(_mm_cmpgt_epi32(rightI, leftJ), _mm_cmpgt_epi32(rightJ, leftI));
      const __m128i candidate = _mm_and_si128(close, _mm_or_si128(rows, columns));
      const int found = _mm_movemask_ps(_mm_castsi128_ps(candidate));
      const int stopped = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(topJ, stop)));
      if ((found | stopped) != 0) {
        const int k = TrailingZeros(static_cast<uint64_t>(found | stopped));
        return ((stopped >> k) & 1) != 0 ? count : j + k;
      }
    }
#endif
    for (; j < count; ++j) {
      if (top[j] >= stopTop) return count;
      if (MayBeOnOneLine(i, j)) return j;
    }
    return count;
  }

  bool MayBeOnOneLine(int32_t i, int32_t j) const {
    const bool close = std::llabs(int64_t{right[i]} - left[j]) < 15 || std::llabs(int64_t{right[j]} - left[i]) < 15;
    const bool rows = bottom[i] > top[j] && bottom[j] > top[i];
    const bool columns = right[i] > left[j] && right[j] > left[i];
    return close && (rows || columns);
  }

  // The same for step 4, which joins only blocks that share a positive area: in order of top,
  // no block from the first whose top reaches block i's bottom on can share area with it.
  int32_t NextSharingArea(int32_t i, int32_t from, int32_t count, int32_t stopTop) const {
    for (int32_t j = from; j < count && top[j] < stopTop; ++j) {
      if (bottom[i] > top[j] && bottom[j] > top[i] && right[i] > left[j] && right[j] > left[i]) return j;
    }
    return count;
  }
};

}  // namespace

int32_t CDocAnalysis::AssembleBlocks() {
  // 1. Order by top; a stable sort keeps blocks of equal top in line order.
  std::stable_sort(blocks, blocks + blockCount, [](const TextBlock& a, const TextBlock& b) { return a.top < b.top; });

  // 2 and 4 share their pass structure: after a join the grown block is tested against the
  // block that moved into place j; passes repeat until one joins nothing. Pairs that fail the
  // cheap necessary condition of `nextCandidate` are passed over without the full test.
  PackedRects rects;
  for (int32_t i = 0; i < blockCount; ++i) rects.Set(i, blocks[i]);
  // The table is now in order of top, and stays so while every block has an area: a join keeps
  // the earlier block, whose top is the smaller, in place. Only then may a scan stop early.
  bool ordered = true;
  for (int32_t i = 0; i < blockCount; ++i) ordered = ordered && !IsRectEmpty(RectOf(blocks[i]));
  auto joinPasses = [this, &rects](auto nextCandidate, auto shouldJoin) {
    bool joined;
    do {
      joined = false;
      for (int32_t i = 0; i < blockCount; ++i) {
        for (int32_t j = i + 1;;) {
          j = nextCandidate(rects, i, j, blockCount);
          if (j >= blockCount) break;
          if (shouldJoin(blocks[i], blocks[j])) {
            MergeBlocks(i, j);
            rects.Remove(j, blockCount + 1);
            rects.Set(i, blocks[i]);
            joined = true;
          } else {
            ++j;
          }
        }
      }
    } while (joined);
  };

  const int32_t measuredHeight = referenceHeight;
  // Rule b needs a union less than 1.2 R high; a union reaching `reach` rows below the top of
  // block i is too high.
  const double lowestTooHigh = std::ceil(1.2 * measuredHeight);
  const int64_t reach = lowestTooHigh < 0 ? 0 : (lowestTooHigh > INT32_MAX ? INT32_MAX : int64_t(lowestTooHigh));
  joinPasses(
      [ordered, reach](const PackedRects& r, int32_t i, int32_t j, int32_t n) {
        const int64_t stopTop = ordered ? std::max<int64_t>(r.bottom[i], r.top[i] + reach) : INT32_MAX;
        return r.NextOnOneLineCandidate(i, j, n, static_cast<int32_t>(std::min<int64_t>(stopTop, INT32_MAX)));
      },
      [measuredHeight](const TextBlock& a, const TextBlock& b) { return OnOneLine(a, b, measuredHeight); });

  // 3. From here on the reference height is fixed.
  referenceHeight = 23;

  joinPasses([ordered](const PackedRects& r, int32_t i, int32_t j,
                       int32_t n) { return r.NextSharingArea(i, j, n, ordered ? r.bottom[i] : INT32_MAX); },
             [this](const TextBlock& a, const TextBlock& b) { return Overlapping(a, b, referenceHeight); });

  // 5. Filter; after a removal the block that moved into place i is examined next.
  for (int32_t i = 0; i < blockCount;) {
    if (LooksLikeText(*this, blocks[i], rowSegments, referenceHeight)) {
      ++i;
    } else {
      RemoveBlock(i);
    }
  }
  return blockCount;
}

}  // namespace inklayout
