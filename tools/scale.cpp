#include "scale.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

namespace inklayout_tool {
namespace {

constexpr double kTargetDpi = 150.0;
// Median height of mid-sized marks on the 150-dpi pages where the analysis does well: about
// 13 px (18 to 26 px at 300 dpi).
constexpr double kTargetMarkHeight = 12.5;

bool IsPowerOfTwoReduction(double factor, int& levels) {
  for (levels = 1; levels <= 4; ++levels) {
    if (std::fabs(factor - std::ldexp(1.0, -levels)) < 1e-9) return true;
  }
  return false;
}

// The reduction that brings `measure` near `target`. Within 15 % of it: none. A mild reduction
// (to 70 % or more) is made exactly, by scaling to grey and thresholding again; a larger one is
// the power of two that leaves `measure` at or above 0.68 x `target` (from 300 dpi to 150,
// from marks of 18 to 26 px to 9 to 13), by the rank reduction that keeps every ink pixel.
double ReductionTowards(double measure, double target) {
  const double wanted = target / measure;
  if (wanted >= 0.85) return 1.0;
  if (wanted >= 0.7) return wanted;
  double factor = 1.0;
  while (measure * factor / 2 >= target * 0.68 && factor > 1.0 / 16) factor /= 2;
  return factor;
}

// A group of ink pixels being gathered: its box, and the group it was found to join (union-find).
struct Group {
  int32_t parent, left, top, right, bottom;
};

int32_t Root(std::vector<Group>& groups, int32_t i) {
  while (groups[i].parent != i) {
    groups[i].parent = groups[groups[i].parent].parent;
    i = groups[i].parent;
  }
  return i;
}

// Joins two roots into the older one, which takes the union of their boxes.
int32_t Join(std::vector<Group>& groups, int32_t a, int32_t b) {
  if (a == b) return a;
  if (b < a) std::swap(a, b);
  Group& keep = groups[a];
  const Group& gone = groups[b];
  keep.left = std::min(keep.left, gone.left);
  keep.top = std::min(keep.top, gone.top);
  keep.right = std::max(keep.right, gone.right);
  keep.bottom = std::max(keep.bottom, gone.bottom);
  groups[b].parent = a;
  return a;
}

// A run of ink in a row (both ends inclusive) and its group.
struct Span {
  int32_t left, right, group;
};

}  // namespace

std::vector<LayoutRect> InkComponents(const PackedPage& page) {
  // Only two rows of runs are kept; the groups are few beside them.
  std::vector<Group> groups;
  const size_t most = static_cast<size_t>(page.width) / 2 + 1;  // runs a row can hold
  std::vector<Span> above(most), here(most);
  size_t aboveCount = 0;
  for (int32_t y = 0; y < page.height; ++y) {
    // The row's runs, 64 pixels at a time, leftmost in the top bit; a run's ends are found by
    // counting zeros.
    size_t hereCount = 0;
    const uint8_t* row = page.rows[y];
    bool inRun = false;
    int32_t start = 0;
    for (int32_t base = 0; base < page.width; base += 64) {
      const int32_t first = base / 8, bytes = std::min(8, page.bytesPerRow - first);
      uint64_t word = 0;
      for (int32_t k = 0; k < bytes; ++k) word |= uint64_t{row[first + k]} << (56 - 8 * k);
      if (page.width - base < 64) word &= ~uint64_t{0} << (64 - (page.width - base));
      int pos = 0;
      while (pos < 64) {
        const uint64_t rest = (inRun ? ~word : word) << pos;
        if (rest == 0) break;
        pos += __builtin_clzll(rest);
        if (inRun) {
          here[hereCount++] = Span{start, base + pos - 1, -1};
        } else {
          start = base + pos;
        }
        inRun = !inRun;
      }
    }
    if (inRun) here[hereCount++] = Span{start, page.width - 1, -1};
    // Each run joins the groups of the runs above that touch it, diagonals included.
    size_t touching = 0;  // the first run above that may touch the next run here
    for (size_t i = 0; i < hereCount; ++i) {
      Span& run = here[i];
      while (touching < aboveCount && above[touching].right + 1 < run.left) ++touching;
      int32_t group = -1;
      for (size_t k = touching; k < aboveCount && above[k].left <= run.right + 1; ++k) {
        const int32_t other = Root(groups, above[k].group);
        group = group < 0 ? other : Join(groups, group, other);
      }
      if (group < 0) {
        group = static_cast<int32_t>(groups.size());
        groups.push_back(Group{group, run.left, y, run.right, y});
      } else {
        Group& g = groups[group];
        g.left = std::min(g.left, run.left);
        g.right = std::max(g.right, run.right);
        g.bottom = y;
      }
      run.group = group;
    }
    std::swap(above, here);
    aboveCount = hereCount;
  }
  std::vector<LayoutRect> boxes;
  for (size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    if (g.parent == static_cast<int32_t>(i)) boxes.push_back(LayoutRect{g.left, g.top, g.right + 1, g.bottom + 1});
  }
  return boxes;
}

namespace {

std::string Describe(const char* pattern, double a, double b = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

bool ParseScale(const char* text, ScaleRequest& request) {
  const std::string value = text;
  if (value == "auto") {
    request.kind = ScaleRequest::Auto;
    return true;
  }
  if (value == "none") {
    request.kind = ScaleRequest::None;
    request.factor = 1.0;
    return true;
  }
  char* end = nullptr;
  const double factor = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(factor > 0.0) || factor > 1.0) return false;
  request.kind = ScaleRequest::Fixed;
  request.factor = factor;
  return true;
}

ScaleChoice ChooseScale(const ScaleRequest& request, const DecodedPage& decoded) {
  ScaleChoice choice;
  if (request.kind == ScaleRequest::None) {
    choice.reason = "none requested";
    return choice;
  }
  if (request.kind == ScaleRequest::Fixed) {
    choice.factor = request.factor;
    choice.reason = "requested";
    return choice;
  }
  if (decoded.resolution > 0) {
    choice.factor = ReductionTowards(decoded.resolution, kTargetDpi);
    choice.reason = Describe("file resolution %.0f dpi, aiming at about 150 dpi", decoded.resolution);
    return choice;
  }
  // No resolution: measure the page's marks.
  std::vector<int> heights;
  try {
    for (const LayoutRect& box : InkComponents(decoded.page)) {
      const int32_t w = box.right - box.left, h = box.bottom - box.top;
      // Mid-sized marks: neither specks nor rules, pictures or frames.
      if (h >= 6 && h <= 200 && w >= 2 && w <= 4 * h) heights.push_back(h);
    }
  } catch (const std::bad_alloc&) {
    heights.clear();  // no memory to measure with: as a page without marks, at full size
  }
  if (heights.size() < 20) {
    choice.reason = "too few marks to measure; analysed at full size";
    return choice;
  }
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  const double median = heights[heights.size() / 2];
  choice.factor = ReductionTowards(median, kTargetMarkHeight);
  choice.reason = Describe("median mark height %.0f px, aiming at %.1f px", median, kTargetMarkHeight);
  return choice;
}

// Halvings by rank 1 of each 2x2 block, as Leptonica's rank cascade makes them: the library's
// reduction, whose odd last row and column (reduced alone) the cascade drops at every level, so
// that they are cut off; false for a page too small to halve that often.
bool HalveKeepingInk(const PackedPage& page, int levels, PackedPage& half) {
  if (page.width < (1 << levels) || page.height < (1 << levels)) return false;
  int32_t width = 0, height = 0;
  if (inklayout_structure_reduce(page.rows.data(), page.width, page.height, levels, nullptr, 0, &width, &height) !=
      INKLAYOUT_OK)
    return false;
  PackedPage whole(width, height);
  if (inklayout_structure_reduce(page.rows.data(), page.width, page.height, levels, whole.bits.data(),
                                 whole.bytesPerRow, &width, &height) != INKLAYOUT_OK)
    return false;
  PackedPage out(page.width >> levels, page.height >> levels);
  const uint8_t lastMask = static_cast<uint8_t>(out.width % 8 == 0 ? 0xFF : 0xFF << (8 - out.width % 8));
  for (int32_t y = 0; y < out.height; ++y) {
    uint8_t* row = out.bits.data() + static_cast<size_t>(y) * out.bytesPerRow;
    std::copy(whole.rows[y], whole.rows[y] + out.bytesPerRow, row);
    row[out.bytesPerRow - 1] &= lastMask;
  }
  half = std::move(out);
  return true;
}

// A mild reduction by `factor` in (0.5, 1) as Leptonica's pixScaleToGray and a threshold of 200
// make it: the page enlarged by 2 x factor by nearest pixels, then each 2x2 block grey by its
// ink, which the threshold makes ink when any of the four is. The enlarged page is never made:
// each pixel of the result reads its two source columns in its two source rows.
void ReduceMildly(const PackedPage& page, double factor, PackedPage& reduced) {
  const l_float32 mag = static_cast<l_float32>(2.0 * static_cast<l_float32>(factor));
  const int32_t wide = static_cast<int32_t>(mag * static_cast<l_float32>(page.width) + 0.5);
  const int32_t high = static_cast<int32_t>(mag * static_cast<l_float32>(page.height) + 0.5);
  const l_float32 across = static_cast<l_float32>(page.width) / static_cast<l_float32>(wide);
  const l_float32 down = static_cast<l_float32>(page.height) / static_cast<l_float32>(high);
  auto source = [](l_float32 ratio, int32_t at, int32_t limit) {
    return std::min(static_cast<int32_t>(ratio * static_cast<l_float32>(at) + 0.5), limit - 1);
  };
  PackedPage out(wide / 2, high / 2);
  std::vector<uint32_t> columns(static_cast<size_t>(out.width) * 2);
  for (int32_t x = 0; x < 2 * out.width; ++x) columns[x] = static_cast<uint32_t>(source(across, x, page.width));
  std::vector<uint8_t> both(static_cast<size_t>(page.bytesPerRow));
  auto bit = [&both](uint32_t c) { return (both[c >> 3] >> (7 - (c & 7))) & 1u; };
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t* a = page.rows[source(down, 2 * y, page.height)];
    const uint8_t* b = page.rows[source(down, 2 * y + 1, page.height)];
    for (int32_t i = 0; i < page.bytesPerRow; ++i) both[i] = a[i] | b[i];
    uint8_t* row = out.bits.data() + static_cast<size_t>(y) * out.bytesPerRow;
    for (int32_t i = 0; i < out.bytesPerRow; ++i) {
      // Eight pixels a byte; white source bytes give a white byte at once.
      const int32_t first = 8 * i, last = std::min(first + 8, out.width);
      const uint32_t from = columns[2 * first] >> 3, to = columns[2 * last - 1] >> 3;
      bool white = true;
      for (uint32_t k = from; k <= to && white; ++k) white = both[k] == 0;
      if (white) continue;
      unsigned byte = 0;
      for (int32_t x = first; x < last; ++x)
        byte |= (bit(columns[2 * x]) | bit(columns[2 * x + 1])) << (7 - (x - first));
      row[i] = static_cast<uint8_t>(byte);
    }
  }
  reduced = std::move(out);
}

bool ReducePage(const PackedPage& page, double factor, PackedPage& reduced) {
  int levels = 0;
  try {
    // Pages this small go to Leptonica, whose enlargement of a one-pixel-wide page is its own.
    if (factor > 0.5 && factor < 1.0 && page.width >= 16 && page.height >= 16) {
      ReduceMildly(page, factor, reduced);
      return true;
    }
    if (IsPowerOfTwoReduction(factor, levels)) {
      // Rank 1 of each 2x2 block: every ink pixel survives, so thin strokes are kept.
      PackedPage half;
      if (!HalveKeepingInk(page, levels, half)) return false;
      reduced = std::move(half);
      return true;
    }
  } catch (const std::bad_alloc&) {
    return false;  // as a failed reduction: analysed at full size
  }
  Pix* pix = ToPix(page);
  if (pix == nullptr) return false;
  Pix* grey = pixScaleToGray(pix, static_cast<l_float32>(factor));
  Pix* small = grey != nullptr ? pixThresholdToBinary(grey, 200) : nullptr;
  pixDestroy(&grey);
  pixDestroy(&pix);
  if (small == nullptr) return false;
  const bool ok = FromPix(small, reduced);
  pixDestroy(&small);
  return ok;
}

Block MapBack(const Block& b, double factor, int32_t width, int32_t height) {
  if (factor >= 1.0) return b;
  auto down = [factor](int32_t v, int32_t limit) {
    return static_cast<int32_t>(std::clamp<double>(std::floor(v / factor + 1e-9), 0.0, limit));
  };
  auto up = [factor](int32_t v, int32_t limit) {
    return static_cast<int32_t>(std::clamp<double>(std::ceil(v / factor - 1e-9), 0.0, limit));
  };
  return Block{down(b.left, width), down(b.top, height), up(b.right, width), up(b.bottom, height), b.tall};
}

LayoutRect ScaleRegion(const LayoutRect& r, double factor) {
  if (factor >= 1.0) return r;
  auto down = [factor](int32_t v) { return static_cast<int32_t>(std::floor(v * factor)); };
  auto up = [factor](int32_t v) { return static_cast<int32_t>(std::ceil(v * factor)); };
  return LayoutRect{down(r.left), down(r.top), up(r.right), up(r.bottom)};
}

}  // namespace inklayout_tool
