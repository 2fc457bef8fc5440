#include "scale.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace inklayout_tool {
namespace {

// The classic analysis finds lines best in smaller text than the page structure does: reduced
// while body text stays 7 px high or more, the development pages' lines score 0.22 (pooled F1)
// against 0.10 at the structure's own 10 px.
constexpr double kClassicMinTextPx = 7.0;

bool IsPowerOfTwoReduction(double factor, int& levels) {
  for (levels = 1; levels <= 4; ++levels) {
    if (std::fabs(factor - std::ldexp(1.0, -levels)) < 1e-9) return true;
  }
  return false;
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
  // The working scale the page structure would choose, with the classic analysis's own floor for
  // the text height: the page's marks decide, and its file resolution is a hint.
  InkLayoutContext* context = inklayout_context_new();
  if (context == nullptr ||
      inklayout_context_set_rule(context, "scale_min_text_px", kClassicMinTextPx) != INKLAYOUT_OK) {
    inklayout_context_free(context);
    choice.reason = "no memory to measure the page; analysed at full size";
    return choice;
  }
  InkLayoutStructureOptions options{};
  options.resolution = decoded.resolution;
  float factor = 1.0f;
  char reason[160] = "";
  const int32_t code = inklayout_structure_working_scale(context, decoded.page.rows.data(), decoded.page.width,
                                                         decoded.page.height, &options, &factor, reason,
                                                         sizeof reason);
  inklayout_context_free(context);
  if (code != INKLAYOUT_OK) {
    choice.reason = "no memory to measure the page; analysed at full size";
    return choice;
  }
  choice.factor = factor;
  choice.reason = reason;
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
