#include "overlay.h"

#include <leptonica/allheaders.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>

#include "image_io.h"

namespace inklayout_tool {
namespace {

// Ink dark grey on white, so that coloured boxes stand out.
Pix* GreyPage(const PackedPage& page) {
  Pix* binary = ToPix(page);
  if (binary == nullptr) return nullptr;
  Pix* grey = pixConvert1To8(nullptr, binary, 255, 110);
  pixDestroy(&binary);
  Pix* colour = grey != nullptr ? pixConvertTo32(grey) : nullptr;
  pixDestroy(&grey);
  return colour;
}

// Writes through a temporary file, so a failed write leaves no half-written picture.
bool WritePng(Pix* pix, const std::string& path, std::string& error) {
  const std::string temporary = path + ".tmp";
  if (pixWrite(temporary.c_str(), pix, IFF_PNG) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// The number sits just above the box's top-left corner (inside it at the top of the page).
void DrawNumber(Pix* pix, L_BMF* font, int number, int x, int y, l_uint32 colour) {
  if (font == nullptr) return;
  const std::string text = std::to_string(number);
  const int baseline = y - 3 >= font->baselinetab[93] ? y - 3 : y + font->baselinetab[93] + 2;
  pixSetTextline(pix, font, text.c_str(), colour, std::max(0, x), baseline, nullptr, nullptr);
}

}  // namespace

namespace {

Pix* DrawOverlay(const PackedPage& page, const PageResult& result) {
  Pix* pix = GreyPage(page);
  if (pix == nullptr) return nullptr;
  const int line = std::max(2, std::min(page.width, page.height) / 600);
  // Small numbers: they label the boxes without hiding the text.
  L_BMF* font = bmfCreate(nullptr, std::min(page.width, page.height) >= 1500 ? 12 : 8);
  for (size_t i = 0; i < result.blocks.size(); ++i) {
    const Block& b = result.blocks[i];
    Box* box = boxCreate(b.left, b.top, std::max(1, b.right - b.left), std::max(1, b.bottom - b.top));
    // Blue for text blocks, orange for tall ones.
    const l_uint8 r = b.tall ? 240 : 20, g = b.tall ? 120 : 90, bl = b.tall ? 0 : 230;
    pixRenderBoxArb(pix, box, line, r, g, bl);
    boxDestroy(&box);
    DrawNumber(pix, font, static_cast<int>(i), b.left, b.top, b.tall ? 0xf0780000 : 0xc8000000);
  }
  bmfDestroy(&font);
  return pix;
}

Pix* DrawProfilesPlot(const PackedPage& page, const PageResult& result) {
  constexpr int kPlot = 240;
  Pix* pagePix = GreyPage(page);
  Pix* canvas = pixCreate(page.width + kPlot, page.height + kPlot, 32);
  if (pagePix == nullptr || canvas == nullptr) {
    pixDestroy(&pagePix);
    pixDestroy(&canvas);
    return nullptr;
  }
  pixSetAll(canvas);
  pixRasterop(canvas, 0, 0, page.width, page.height, PIX_SRC, pagePix, 0, 0);
  pixDestroy(&pagePix);
  const float rowMax =
      result.rowProfile.empty() ? 0 : *std::max_element(result.rowProfile.begin(), result.rowProfile.end());
  const float columnMax =
      result.columnProfile.empty() ? 0 : *std::max_element(result.columnProfile.begin(), result.columnProfile.end());
  for (size_t y = 0; y < result.rowProfile.size() && rowMax > 0; ++y) {
    const int length = static_cast<int>(result.rowProfile[y] / rowMax * (kPlot - 10));
    if (length > 0)
      pixRenderLineArb(canvas, page.width + 5, static_cast<int>(y), page.width + 5 + length, static_cast<int>(y), 1, 30,
                       30, 200);
  }
  for (size_t x = 0; x < result.columnProfile.size() && columnMax > 0; ++x) {
    const int length = static_cast<int>(result.columnProfile[x] / columnMax * (kPlot - 10));
    if (length > 0)
      pixRenderLineArb(canvas, static_cast<int>(x), page.height + 5, static_cast<int>(x), page.height + 5 + length, 1,
                       30, 150, 30);
  }
  // Row peaks: red marks across the row plot.
  for (int32_t peak : result.rowPeaks)
    pixRenderLineArb(canvas, page.width, peak, page.width + kPlot - 1, peak, 2, 220, 0, 0);
  return canvas;
}

bool EncodePng(Pix* pix, const char* what, std::vector<uint8_t>& png, std::string& error) {
  if (pix == nullptr) {
    error = std::string("cannot draw the ") + what;
    return false;
  }
  l_uint8* data = nullptr;
  size_t size = 0;
  const bool ok = pixWriteMem(&data, &size, pix, IFF_PNG) == 0 && data != nullptr;
  pixDestroy(&pix);
  if (ok) png.assign(data, data + size);
  lept_free(data);
  if (!ok) error = std::string("cannot encode the ") + what;
  return ok;
}

}  // namespace

bool OverlayPng(const PackedPage& page, const PageResult& result, std::vector<uint8_t>& png, std::string& error) {
  return EncodePng(DrawOverlay(page, result), "overlay", png, error);
}

bool ProfilesPlotPng(const PackedPage& page, const PageResult& result, std::vector<uint8_t>& png, std::string& error) {
  return EncodePng(DrawProfilesPlot(page, result), "profiles", png, error);
}

bool WriteOverlay(const PackedPage& page, const PageResult& result, const std::string& path, std::string& error) {
  Pix* pix = DrawOverlay(page, result);
  if (pix == nullptr) {
    error = "cannot draw the overlay";
    return false;
  }
  const bool ok = WritePng(pix, path, error);
  pixDestroy(&pix);
  return ok;
}

bool WriteProfilesPlot(const PackedPage& page, const PageResult& result, const std::string& path, std::string& error) {
  Pix* pix = DrawProfilesPlot(page, result);
  if (pix == nullptr) {
    error = "cannot draw the profiles";
    return false;
  }
  const bool ok = WritePng(pix, path, error);
  pixDestroy(&pix);
  return ok;
}

}  // namespace inklayout_tool
