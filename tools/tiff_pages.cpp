// TIFF pages: one open of the file walks its directories in one pass; each page is sized on its
// directory (and refused there) before it is decoded, and libtiff's messages are kept for the
// reasons instead of printed.
#include "image_decode.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace inklayout_tool {
namespace {

// Messages of libtiff: kept for the reason string, never printed.
thread_local std::string tiffMessage;

}  // namespace

void KeepTiffMessage(const char* module, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  tiffMessage = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
}

namespace {

constexpr double kMaxResolution = 100000;  // pixels per inch

// 1-bit and 8-bit grey pages in strips, the usual scans, are read line by line from the file
// already open at their directory; reading them through Leptonica would open the file anew for
// every page, which costs more the further into the file the page is.
bool TiffScanlinesServe(TIFF* tiff) {
  if (tiff == nullptr || TIFFIsTiled(tiff)) return false;
  uint16_t bits = 1, samples = 1, photometric = 0, orientation = ORIENTATION_TOPLEFT, compression = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return false;
  return (bits == 1 || bits == 8) && samples == 1 && orientation == ORIENTATION_TOPLEFT &&
         (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) &&
         TIFFIsCODECConfigured(compression) != 0;
}

Pix* ReadTiffScanlines(TIFF* tiff, const PageShape& shape, std::string& reason) {
  uint16_t bits = 1, photometric = 0, unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  const l_int32 w = static_cast<l_int32>(shape.width), h = static_cast<l_int32>(shape.height);
  const size_t lineBytes = (static_cast<size_t>(w) * bits + 7) / 8;
  if (static_cast<uint64_t>(TIFFScanlineSize64(tiff)) != lineBytes) {
    reason = WithDetail("corrupt TIFF page (its lines disagree with its size)", tiffMessage);
    return nullptr;
  }
  Pix* pix = pixCreate(w, h, bits);
  std::vector<uint8_t> line(lineBytes);
  if (pix == nullptr) {
    reason = "out of memory";
    return nullptr;
  }
  // Leptonica's 1-bit pages have 1 for black, its grey pages 0.
  const bool invert = (bits == 1) == (photometric == PHOTOMETRIC_MINISBLACK);
  const uint8_t flip = invert ? 0xFF : 0x00;
  l_uint32* words = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (l_int32 y = 0; y < h; ++y) {
    if (TIFFReadScanline(tiff, line.data(), static_cast<uint32_t>(y), 0) < 0) {
      pixDestroy(&pix);
      reason = WithDetail("corrupt or unreadable TIFF page", tiffMessage);
      return nullptr;
    }
    l_uint32* out = words + static_cast<size_t>(y) * wpl;
    for (size_t b = 0; b < lineBytes; ++b) SET_DATA_BYTE(out, b, line[b] ^ flip);
  }
  float xres = 0;
  if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres) == 1) {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    const double ppi = unit == RESUNIT_CENTIMETER ? xres * 2.54 + 0.5 : xres + 0.5;
    // A resolution no scanner has is damage: the page's resolution is then unknown.
    if (ppi >= 1 && ppi <= kMaxResolution) pixSetResolution(pix, static_cast<int>(ppi), static_cast<int>(ppi));
  }
  return pix;
}

struct TiffMemory {
  const uint8_t* data;
  size_t size;
  uint64_t at = 0;
};

tsize_t TiffRead(thandle_t handle, tdata_t out, tsize_t length) {
  auto* m = static_cast<TiffMemory*>(handle);
  if (length < 0 || m->at >= m->size) return 0;
  const size_t n = std::min(static_cast<size_t>(length), static_cast<size_t>(m->size - m->at));
  std::memcpy(out, m->data + m->at, n);
  m->at += n;
  return static_cast<tsize_t>(n);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return -1; }
toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* m = static_cast<TiffMemory*>(handle);
  uint64_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  m->at = base + offset;
  return m->at;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffMemory*>(handle)->size; }
int TiffMap(thandle_t handle, tdata_t* base, toff_t* size) {
  auto* m = static_cast<TiffMemory*>(handle);
  *base = const_cast<uint8_t*>(m->data);
  *size = m->size;
  return 1;
}
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

PageShape TiffPageShape(TIFF* tiff) {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
  PageShape shape;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1) {
    return shape;  // no pixels: refused
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  shape.width = width;
  shape.height = height;
  if (bits == 1 && samples == 1 && photometric != PHOTOMETRIC_PALETTE) {
    shape.sourceBits = 1;
  } else if (samples == 1 && bits <= 8 && photometric != PHOTOMETRIC_PALETTE) {
    shape.sourceBits = 8;
  } else {
    // Colour through an RGBA raster into a 32-bit page, then laid onto white.
    shape.sourceBits = 4 * 32;
  }
  return shape;
}

// More pages than any document has; a chain this long is damage.
constexpr int kMaxTiffPages = 100000;

}  // namespace

// A page at its directory: read line by line when the file serves it so, else through Leptonica
// from the directory's offset, laid onto white when it has alpha.
Pix* DecodeTiffPage(const uint8_t* data, size_t size, const PageSource& source, const PageShape& shape,
                    std::string& reason) {
  tiffMessage.clear();
  if (TiffScanlinesServe(source.tiff)) return ReadTiffScanlines(source.tiff, shape, reason);
  size_t offset = static_cast<size_t>(source.tiffOffset);
  Pix* pix = pixReadMemFromMultipageTiff(data, size, &offset);
  if (pix == nullptr) {
    reason = WithDetail("corrupt or unreadable TIFF page", tiffMessage);
  } else if (pixGetWidth(pix) != shape.width || pixGetHeight(pix) != shape.height) {
    pixDestroy(&pix);
    reason = "corrupt TIFF page (its size disagrees with its directory)";
  } else if (pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4) {
    Pix* onWhite = pixAlphaBlendUniform(pix, 0xffffff00);
    pixDestroy(&pix);
    pix = onWhite;
    if (pix == nullptr) reason = "out of memory";
  }
  return pix;
}

bool ReadTiff(const uint8_t* data, size_t size, const ReadOptions& options, const PageSink& onPage,
              const PageErrorSink& onPageError, std::string& error) {
  TiffMemory memory{data, size};
  tiffMessage.clear();
  TIFF* tiff =
      TIFFClientOpen("page", "r", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap);
  if (tiff == nullptr) {
    error = WithDetail("corrupt TIFF", tiffMessage);
    return false;
  }
  // libtiff follows a chain of directories that loops back for ever unless told otherwise.
  std::unordered_set<uint64_t> seen;
  for (int number = 1;; ++number) {
    const uint64_t offset = TIFFCurrentDirOffset(tiff);
    if (!seen.insert(offset).second || number > kMaxTiffPages) {
      onPageError(number, "corrupt TIFF: its chain of pages loops back or never ends");
      break;
    }
    const PageShape shape = TiffPageShape(tiff);
    std::string reason;
    bool more = true;
    const PageSource source{ImageFormat::Tiff, -1, tiff, offset, nullptr};
    if (!ReadOnePage(data, size, source, shape, number, options, onPage, more, reason)) {
      onPageError(number, reason);
    }
    if (!more || TIFFLastDirectory(tiff)) break;
    tiffMessage.clear();
    if (TIFFReadDirectory(tiff) != 1) {
      onPageError(number + 1, WithDetail("corrupt TIFF: the pages from here on cannot be read", tiffMessage));
      break;
    }
  }
  TIFFClose(tiff);
  return true;
}

}  // namespace inklayout_tool
