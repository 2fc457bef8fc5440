#include "scale.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
  Pix* pix = ToPix(decoded.page);
  BOXA* boxes = pix != nullptr ? pixConnCompBB(pix, 8) : nullptr;
  pixDestroy(&pix);
  std::vector<int> heights;
  for (l_int32 i = 0; boxes != nullptr && i < boxaGetCount(boxes); ++i) {
    l_int32 x, y, w, h;
    boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
    // Mid-sized marks: neither specks nor rules, pictures or frames.
    if (h >= 6 && h <= 200 && w >= 2 && w <= 4 * h) heights.push_back(h);
  }
  boxaDestroy(&boxes);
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

bool ReducePage(const PackedPage& page, double factor, PackedPage& reduced) {
  Pix* pix = ToPix(page);
  if (pix == nullptr) return false;
  Pix* small = nullptr;
  int levels = 0;
  if (IsPowerOfTwoReduction(factor, levels)) {
    // Rank 1 of each 2x2 block: every ink pixel survives, so thin strokes are kept.
    small = pixReduceRankBinaryCascade(pix, 1, levels > 1 ? 1 : 0, levels > 2 ? 1 : 0, levels > 3 ? 1 : 0);
  } else {
    Pix* grey = pixScaleToGray(pix, static_cast<l_float32>(factor));
    small = grey != nullptr ? pixThresholdToBinary(grey, 200) : nullptr;
    pixDestroy(&grey);
  }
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
