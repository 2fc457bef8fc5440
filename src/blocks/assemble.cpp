// General-mode block assembly: line fragments that lie on one text line, or overlap one
// another, are joined into blocks, and blocks that do not look like text are dropped.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/doc_analysis.h"
#include "lines/overlap.h"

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

bool LooksLikeText(const TextBlock& block, const RecordList<ProfileSegment>& rowSegments, int32_t referenceHeight) {
  const int64_t w = int64_t{block.right} - block.left;
  const int64_t h = int64_t{block.bottom} - block.top;
  const double aspect = static_cast<double>(w) / static_cast<double>(h);
  if (0.6 * referenceHeight < h && h < 1.6 * referenceHeight && aspect > 0.5) return true;

  const int64_t area = w * h;
  if (area < 200) return false;
  const int64_t smaller = std::min(w, h);
  if (smaller < 0.65 * referenceHeight || smaller > 2.5 * referenceHeight) return false;
  int64_t ink = 0;
  for (const ConnComp& member : block.members) ink += member.pixelCount;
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
  // Step 2 joins only blocks whose facing edges lie within 15 pixels.
  bool EdgesClose(int32_t i, int32_t j) const {
    return std::llabs(int64_t{right[i]} - left[j]) < 15 || std::llabs(int64_t{right[j]} - left[i]) < 15;
  }
  // Step 4 joins only blocks that share a positive area.
  bool ShareArea(int32_t i, int32_t j) const {
    return bottom[i] > top[j] && bottom[j] > top[i] && right[i] > left[j] && right[j] > left[i];
  }
};

}  // namespace

int32_t CDocAnalysis::AssembleBlocks() {
  // 1. Order by top; a stable sort keeps blocks of equal top in line order.
  std::stable_sort(blocks, blocks + blockCount, [](const TextBlock& a, const TextBlock& b) { return a.top < b.top; });

  // 2 and 4 share their pass structure: after a join the grown block is tested against the
  // block that moved into place j; passes repeat until one joins nothing. Pairs that fail the
  // cheap necessary condition `mayJoin` are passed over without the full test.
  PackedRects rects;
  for (int32_t i = 0; i < blockCount; ++i) rects.Set(i, blocks[i]);
  auto joinPasses = [this, &rects](auto mayJoin, auto shouldJoin) {
    bool joined;
    do {
      joined = false;
      for (int32_t i = 0; i < blockCount; ++i) {
        for (int32_t j = i + 1;;) {
          while (j < blockCount && !mayJoin(rects, i, j)) ++j;
          if (j >= blockCount) break;
          if (shouldJoin(blocks[i], blocks[j])) {
            MergeBlocks(i, j);
            if (allocationFailed) return;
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
  joinPasses([](const PackedRects& r, int32_t i, int32_t j) { return r.EdgesClose(i, j); },
             [measuredHeight](const TextBlock& a, const TextBlock& b) { return OnOneLine(a, b, measuredHeight); });
  if (allocationFailed) return blockCount;

  // 3. From here on the reference height is fixed.
  referenceHeight = 23;

  joinPasses([](const PackedRects& r, int32_t i, int32_t j) { return r.ShareArea(i, j); },
             [this](const TextBlock& a, const TextBlock& b) { return Overlapping(a, b, referenceHeight); });
  if (allocationFailed) return blockCount;

  // 5. Filter; after a removal the block that moved into place i is examined next.
  for (int32_t i = 0; i < blockCount;) {
    if (LooksLikeText(blocks[i], rowSegments, referenceHeight)) {
      ++i;
    } else {
      RemoveBlock(i);
    }
  }
  return blockCount;
}

}  // namespace inklayout
