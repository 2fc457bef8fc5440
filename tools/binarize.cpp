// Step 3 of reading a page, its end: a decoded grey or colour page binarised (Otsu, Sauvola or a
// fixed threshold) into the packed 1-bit page the library reads, and Leptonica's 1-bit images
// to and from packed pages.
#include "image_decode.h"

#include <leptonica/allheaders.h>

#include <cstring>

namespace inklayout_tool {
namespace {

// Grey values below `threshold` are ink, written straight into the packed page.
void ThresholdInto(Pix* grey, int threshold, PackedPage& page) {
  page.width = pixGetWidth(grey);
  page.height = pixGetHeight(grey);
  page.bytesPerRow = (page.width + 7) / 8;
  page.bits.assign(static_cast<size_t>(page.bytesPerRow) * static_cast<size_t>(page.height), 0);
  const l_uint32* data = pixGetData(grey);
  const l_int32 wpl = pixGetWpl(grey);
  const int32_t whole = page.width / 8;  // bytes of eight pixels, made without a branch
  for (int32_t y = 0; y < page.height; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    uint8_t* row = page.bits.data() + static_cast<size_t>(y) * page.bytesPerRow;
    for (int32_t i = 0; i < whole; ++i) {
      // Two words of four pixels each, the first pixel in the top byte.
      const uint64_t pixels = uint64_t{line[2 * i]} << 32 | line[2 * i + 1];
      unsigned byte = 0;
      for (int k = 0; k < 8; ++k)
        byte |= static_cast<unsigned>(static_cast<int>((pixels >> (56 - 8 * k)) & 0xFF) < threshold) << (7 - k);
      row[i] = static_cast<uint8_t>(byte);
    }
    for (int32_t x = 8 * whole; x < page.width; ++x) {
      if (static_cast<int>(GET_DATA_BYTE(line, x)) < threshold) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
  }
  page.PointRows();
}

// Otsu's threshold of the whole page, as Leptonica splits a grey histogram.
bool OtsuThreshold(Pix* grey, int& threshold) {
  // Whole numbers, four tallies so that neighbouring equal pixels do not wait on each other.
  uint64_t counts[4][256] = {};
  const l_uint32* data = pixGetData(grey);
  const l_int32 wpl = pixGetWpl(grey), w = pixGetWidth(grey), h = pixGetHeight(grey);
  for (l_int32 y = 0; y < h; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    l_int32 x = 0;
    for (; x + 4 <= w; x += 4) {
      const l_uint32 word = line[x / 4];  // pixels x to x + 3, the first in the top byte
      ++counts[0][word >> 24];
      ++counts[1][(word >> 16) & 0xFF];
      ++counts[2][(word >> 8) & 0xFF];
      ++counts[3][word & 0xFF];
    }
    for (; x < w; ++x) ++counts[0][GET_DATA_BYTE(line, x)];
  }
  NUMA* histogram = numaCreate(256);
  if (histogram == nullptr) return false;
  for (int v = 0; v < 256; ++v) {
    const double count = static_cast<double>(counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v]);
    numaAddNumber(histogram, static_cast<l_float32>(count));
  }
  l_int32 split = 0;
  const bool ok = numaSplitDistribution(histogram, 0.0f, &split, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
  numaDestroy(&histogram);
  threshold = split;
  return ok;
}

}  // namespace

// The packed 1-bit page (ink = 1) of any decoded page. Takes the decoded image. Otsu and a fixed
// threshold hold no image but the grey one and the packed page.
bool BinarizeInto(Pix* pix, const BinarizeOptions& options, DecodedPage& decoded, std::string& reason) {
  decoded.binarized = false;
  if (pixGetDepth(pix) == 1) {
    Pix* binary = pixGetColormap(pix) != nullptr ? pixRemoveColormap(pix, REMOVE_CMAP_TO_BINARY) : pixClone(pix);
    pixDestroy(&pix);
    const bool ok = binary != nullptr && FromPix(binary, decoded.page);
    pixDestroy(&binary);
    if (!ok) reason = "out of memory";
    return ok;
  }
  decoded.binarized = true;
  Pix* grey = pix;  // an 8-bit page without a colour map is grey already: no copy
  if (pixGetDepth(pix) != 8 || pixGetColormap(pix) != nullptr) {
    grey = pixConvertTo8(pix, 0);
    pixDestroy(&pix);
    if (grey == nullptr) {
      reason = "out of memory";
      return false;
    }
  }
  bool ok = true;
  int threshold = options.threshold;
  switch (options.method) {
    case Binarization::Otsu:
      ok = OtsuThreshold(grey, threshold);
      if (ok) ThresholdInto(grey, threshold, decoded.page);
      break;
    case Binarization::Threshold:
      ThresholdInto(grey, threshold, decoded.page);
      break;
    case Binarization::Sauvola: {
      // Tiles give the same result as the whole page at once, and bound the accumulators (20
      // bytes a pixel) by the tile instead of the page.
      Pix* binary = nullptr;
      const l_int32 across = (pixGetWidth(grey) + kSauvolaTile - 1) / kSauvolaTile;
      const l_int32 down = (pixGetHeight(grey) + kSauvolaTile - 1) / kSauvolaTile;
      pixSauvolaBinarizeTiled(grey, kSauvolaHalfWindow, 0.35f, across, down, nullptr, &binary);
      ok = binary != nullptr && FromPix(binary, decoded.page);
      pixDestroy(&binary);
      break;
    }
  }
  pixDestroy(&grey);
  if (!ok) reason = "could not binarise the page (out of memory?)";
  return ok;
}

// Pixels of ink on a packed page.
uint64_t InkPixels(const PackedPage& page) {
  // Eight bytes a count: without a popcount instruction each count is a call.
  uint64_t ink = 0;
  const uint8_t* bits = page.bits.data();
  const size_t size = page.bits.size();
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, bits + i, 8);
    ink += static_cast<uint64_t>(__builtin_popcountll(word));
  }
  for (; i < size; ++i) ink += static_cast<uint64_t>(__builtin_popcount(bits[i]));
  return ink;
}

Pix* ToPix(const PackedPage& page) {
  Pix* pix = pixCreate(page.width, page.height, 1);
  if (pix == nullptr) return nullptr;
  l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (int32_t y = 0; y < page.height; ++y) {
    const uint8_t* row = page.rows[y];
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int32_t b = 0; b < page.bytesPerRow; ++b) SET_DATA_BYTE(line, b, row[b]);
  }
  return pix;
}

bool FromPix(Pix* pix, PackedPage& page) {
  const l_int32 width = pixGetWidth(pix);
  const l_int32 height = pixGetHeight(pix);
  if (width <= 0 || height <= 0 || int64_t{width} * height > (int64_t{1} << 32)) return false;
  page.width = width;
  page.height = height;
  page.bytesPerRow = (width + 7) / 8;
  page.bits.assign(static_cast<size_t>(page.bytesPerRow) * static_cast<size_t>(height), 0);
  const l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  // Leptonica packs 32-bit words; the library wants bytes, most significant bit leftmost.
  const uint8_t lastMask = static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    uint8_t* row = page.bits.data() + static_cast<size_t>(y) * page.bytesPerRow;
    int32_t b = 0;
    for (; b + 4 <= page.bytesPerRow; b += 4) {
      const l_uint32 word = line[b / 4];  // four bytes, the first in the top byte
      row[b] = static_cast<uint8_t>(word >> 24);
      row[b + 1] = static_cast<uint8_t>(word >> 16);
      row[b + 2] = static_cast<uint8_t>(word >> 8);
      row[b + 3] = static_cast<uint8_t>(word);
    }
    for (; b < page.bytesPerRow; ++b) row[b] = static_cast<uint8_t>(GET_DATA_BYTE(line, b));
    row[page.bytesPerRow - 1] &= lastMask;
  }
  page.PointRows();
  return true;
}

}  // namespace inklayout_tool
