// Step 1 of reading a page: its format from the first bytes and its declared size from the
// file's own header (a TIFF page's from its directory, in tiff_pages.cpp), decoding nothing.
#include "image_decode.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace inklayout_tool {
namespace {

uint32_t Big32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint32_t Big16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t Little16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }

}  // namespace

ImageFormat SniffFormat(const uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == 'P' && (data[1] == '1' || data[1] == '4')) return ImageFormat::Pbm;
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return ImageFormat::Png;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageFormat::Jpeg;
  if (size >= 4 && (std::memcmp(data, "II", 2) == 0 || std::memcmp(data, "MM", 2) == 0)) {
    const uint32_t magic = data[0] == 'I' ? Little16(data + 2) : Big16(data + 2);
    if (magic == 42 || magic == 43) return ImageFormat::Tiff;
  }
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0))
    return ImageFormat::Gif;
  if (size < 12) return ImageFormat::Unknown;
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormatBuffer(data, &format) != 0) return ImageFormat::Unknown;
  switch (format) {
    case IFF_BMP:
      return ImageFormat::Bmp;
    case IFF_PNM:
    case IFF_WEBP:
      return ImageFormat::Other;
    case IFF_JP2:
      return ImageFormat::Jp2;
    default:
      return ImageFormat::Unknown;  // PostScript, PDF and Leptonica's own serialisation are not pages
  }
}

// The first chunk of a PNG is its header.
bool PngShape(const uint8_t* data, size_t size, PageShape& shape) {
  if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
  shape.width = Big32(data + 16);
  shape.height = Big32(data + 20);
  const int bitDepth = data[24], colourType = data[25], interlaced = data[28];
  // A 1-bit grey page stays 1-bit; the rest decode row by row to grey, or, interlaced, into a
  // whole grey+alpha image first.
  shape.sourceBits = colourType == 0 && bitDepth == 1 ? 1 : interlaced ? 8 + 32 : 8;
  shape.grey = true;
  return true;
}

// A JPEG's size is in its start-of-frame segment, which comes before the first scan.
bool JpegShape(const uint8_t* data, size_t size, PageShape& shape) {
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return false;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const size_t length = Big16(data + at + 2);
    if (length < 2) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 10 > size) return false;
      shape.height = Big16(data + at + 5);
      shape.width = Big16(data + at + 7);
      // Decoded row by row into grey; a progressive JPEG first holds every component's
      // coefficients, 16 bits a pixel each.
      const bool progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      shape.sourceBits = 8 + (progressive ? 16 * data[at + 9] : 0);
      shape.grey = true;
      return true;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // a scan before any frame
    at += 2 + length;
  }
  return false;
}

// A GIF's frames each declare their size; the decoder holds every frame at once, so the page
// is charged for all of them. Returns the transparent colour index of the first frame, or -1.
bool GifShape(const uint8_t* data, size_t size, PageShape& shape, int& transparent, uint64_t& allFrames) {
  if (size < 13) return false;
  const int64_t screenWidth = Little16(data + 6), screenHeight = Little16(data + 8);
  size_t at = 13;
  if (data[10] & 0x80) at += size_t{3} << ((data[10] & 7) + 1);
  transparent = -1;
  int pendingTransparent = -1;
  bool first = true;
  allFrames = 0;
  auto skipBlocks = [&]() {
    while (at < size && data[at] != 0) at += 1 + size_t{data[at]};
    ++at;
  };
  while (at < size) {
    const uint8_t kind = data[at];
    if (kind == 0x3B) break;  // trailer
    if (kind == 0x21) {       // extension
      if (at + 1 >= size) return false;
      if (data[at + 1] == 0xF9 && at + 7 < size && data[at + 2] >= 4) {
        pendingTransparent = (data[at + 3] & 1) ? data[at + 6] : -1;
      }
      at += 2;
      skipBlocks();
    } else if (kind == 0x2C) {  // image descriptor
      if (at + 10 > size) return false;
      const int64_t w = Little16(data + at + 5), h = Little16(data + at + 7);
      if (first) {
        shape.width = std::max(w, screenWidth);
        shape.height = std::max(h, screenHeight);
        transparent = pendingTransparent;
        first = false;
      }
      allFrames += static_cast<uint64_t>(w * h);
      const uint8_t flags = data[at + 9];
      at += 10;
      if (flags & 0x80) at += size_t{3} << ((flags & 7) + 1);
      ++at;  // LZW code size
      skipBlocks();
      pendingTransparent = -1;
    } else {
      break;  // what follows is damaged: the decoder decides
    }
  }
  if (first) return false;
  shape.sourceBits = 8 + 32;  // colour-mapped frames, and giflib's copy of them
  return true;
}

// A BMP's size is in its info header (the old 12-byte form or any of the later ones); rows may
// run top-down, which a negative height says.
bool BmpShape(const uint8_t* data, size_t size, PageShape& shape) {
  if (size < 26) return false;
  const uint32_t header = Little16(data + 14) | Little16(data + 16) << 16;
  if (header == 12) {
    shape.width = Little16(data + 18);
    shape.height = Little16(data + 20);
  } else {
    if (header < 40) return false;
    auto signed32 = [&](size_t at) {
      return static_cast<int32_t>(Little16(data + at) | Little16(data + at + 2) << 16);
    };
    shape.width = std::abs(int64_t{signed32(18)});
    shape.height = std::abs(int64_t{signed32(22)});
  }
  shape.sourceBits = 32 + 32;  // mapped or not, Leptonica may expand a BMP to colour
  return true;
}

// Formats that Leptonica can size from their header alone.
bool LeptonicaShape(const uint8_t* data, size_t size, ImageFormat format, PageShape& shape) {
  l_int32 kind = 0, w = 0, h = 0, bps = 0, spp = 0, colormap = 0;
  if (pixReadHeaderMem(data, size, &kind, &w, &h, &bps, &spp, &colormap) != 0) return false;
  shape.width = std::abs(int64_t{w});
  shape.height = std::abs(int64_t{h});
  // JPEG 2000 decodes every component at 32 bits before Leptonica sees it: more than a colour
  // page's four are not a page.
  if (format == ImageFormat::Jp2 && (spp < 1 || spp > 4 || bps > 16)) return false;
  const int64_t bitsPerPixel = int64_t{bps} * spp;
  if (bitsPerPixel == 1 && !colormap) {
    shape.sourceBits = 1;
  } else if (bitsPerPixel <= 8 && !colormap) {
    shape.sourceBits = 8;
  } else {
    // The decoder's RGBA buffer, Leptonica's page and a copy laid onto white; JPEG 2000 holds
    // 32-bit planes per component besides.
    shape.sourceBits = format == ImageFormat::Jp2 ? 32 + 32 + 4 * 32 : 4 * 32;
  }
  return true;
}

}  // namespace inklayout_tool
