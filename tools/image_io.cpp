// Reading pages one after another under a size limit and a shared memory budget.
//
// Every page goes through the same four steps:
//   1. its declared size is read from the file's own header (or, in a TIFF, from the page's
//      directory) without decoding anything;
//   2. the size is checked against the limit, and the page's peak decoding memory is reserved
//      from the budget;
//   3. the page is decoded (PNG and JPEG here, through libpng and libjpeg with our own error
//      handlers; PBM by our reader; the rest through Leptonica), transparent pixels are laid
//      onto white and grey or colour pixels are binarised;
//   4. the page is handed over before the next one is decoded.
// A failure is a reason string for the caller to print; no image library writes to stderr.
#include "image_io.h"

#include <jpeglib.h>
#include <leptonica/allheaders.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace inklayout_tool {
namespace {

// ---------------------------------------------------------------------------------------------
// Messages of the image libraries: kept for the reason string, never printed.

thread_local std::string tiffMessage;

void KeepTiffMessage(const char* module, const char* format, va_list args) {
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  tiffMessage = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
}

void IgnoreMessage(const char*) {}

std::string WithDetail(const std::string& reason, const std::string& detail) {
  return detail.empty() ? reason : reason + " (" + detail + ")";
}

// ---------------------------------------------------------------------------------------------
// Step 1: declared sizes.

enum class Format { Pbm, Png, Jpeg, Tiff, Gif, Bmp, Jp2, Other, Unknown };

// What a page will look like while it is decoded: its size and how many bits a pixel takes in
// the buffers that exist before binarisation (1 for a page that stays 1-bit).
struct PageShape {
  int64_t width = 0;
  int64_t height = 0;
  int sourceBits = 8;
  bool grey = false;  // decoded straight to 8-bit grey: no conversion
};

uint32_t Big32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint32_t Big16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t Little16(const uint8_t* p) { return uint32_t{p[1]} << 8 | p[0]; }

Format Sniff(const uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == 'P' && (data[1] == '1' || data[1] == '4')) return Format::Pbm;
  if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::Jpeg;
  if (size >= 4 && (std::memcmp(data, "II", 2) == 0 || std::memcmp(data, "MM", 2) == 0)) {
    const uint32_t magic = data[0] == 'I' ? Little16(data + 2) : Big16(data + 2);
    if (magic == 42 || magic == 43) return Format::Tiff;
  }
  if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) return Format::Gif;
  if (size < 12) return Format::Unknown;
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormatBuffer(data, &format) != 0) return Format::Unknown;
  switch (format) {
    case IFF_BMP:
      return Format::Bmp;
    case IFF_PNM:
    case IFF_WEBP:
      return Format::Other;
    case IFF_JP2:
      return Format::Jp2;
    default:
      return Format::Unknown;  // PostScript, PDF and Leptonica's own serialisation are not pages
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
bool LeptonicaShape(const uint8_t* data, size_t size, Format format, PageShape& shape) {
  l_int32 kind = 0, w = 0, h = 0, bps = 0, spp = 0, colormap = 0;
  if (pixReadHeaderMem(data, size, &kind, &w, &h, &bps, &spp, &colormap) != 0) return false;
  shape.width = std::abs(int64_t{w});
  shape.height = std::abs(int64_t{h});
  // JPEG 2000 decodes every component at 32 bits before Leptonica sees it: more than a colour
  // page's four are not a page.
  if (format == Format::Jp2 && (spp < 1 || spp > 4 || bps > 16)) return false;
  const int64_t bitsPerPixel = int64_t{bps} * spp;
  if (bitsPerPixel == 1 && !colormap) {
    shape.sourceBits = 1;
  } else if (bitsPerPixel <= 8 && !colormap) {
    shape.sourceBits = 8;
  } else {
    // The decoder's RGBA buffer, Leptonica's page and a copy laid onto white; JPEG 2000 holds
    // 32-bit planes per component besides.
    shape.sourceBits = format == Format::Jp2 ? 32 + 32 + 4 * 32 : 4 * 32;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Step 2: the limit and the budget.

constexpr l_int32 kSauvolaHalfWindow = 25;
constexpr l_int32 kSauvolaTile = 2048;

// Bytes a page holds at the peak of its decoding, as measured on large pages of each kind: the
// buffers before binarisation, the grey page when it is a conversion, the packed page, and for
// Sauvola its accumulators over one tile (a bordered copy, 32- and 64-bit sums, three 8-bit maps).
uint64_t PeakBytes(const PageShape& shape, Binarization method) {
  const uint64_t pixels = static_cast<uint64_t>(shape.width) * static_cast<uint64_t>(shape.height);
  if (shape.sourceBits == 1) return (pixels * 3 + 7) / 8;  // decoded, copied without a colour map, packed
  uint64_t bits = static_cast<uint64_t>(shape.sourceBits) + 1;
  if (!shape.grey) bits += 8;
  uint64_t bytes = (pixels * bits + 7) / 8;
  if (method == Binarization::Sauvola) {
    const uint64_t tile =
        uint64_t{kSauvolaTile + 2 * kSauvolaHalfWindow + 2} * (kSauvolaTile + 2 * kSauvolaHalfWindow + 2);
    bytes += pixels / 8 + std::min(pixels, tile) * 20;
  }
  return bytes;
}

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

// Checks the declared size and reserves the page's room; false with a reason when it may not
// be decoded.
bool Admit(const PageShape& shape, const ReadOptions& options, PixelLease& lease, std::string& reason) {
  const std::string size = std::to_string(shape.width) + " x " + std::to_string(shape.height);
  if (shape.width <= 0 || shape.height <= 0) {
    reason = "the image declares no pixels (" + size + ")";
    return false;
  }
  const uint64_t pixels = static_cast<uint64_t>(shape.width) * static_cast<uint64_t>(shape.height);
  // The library takes 32-bit sizes and a packed page is indexed by size_t.
  if (pixels > options.maxPixels || shape.width > INT32_MAX || shape.height > INT32_MAX) {
    reason = "image too large: " + size + " is " + std::to_string(pixels) + " pixels, more than the limit of " +
             std::to_string(options.maxPixels) + " (--max-pixels raises it)";
    return false;
  }
  if (options.budget == nullptr) return true;
  const uint64_t peak = PeakBytes(shape, options.binarize.method);
  if (!options.budget->Acquire(peak)) {
    reason = "image too large to decode: " + size + " needs " + Megabytes(peak) + ", more than the memory budget of " +
             Megabytes(options.budget->Max()) + " for all jobs together";
    return false;
  }
  lease = PixelLease(options.budget, peak);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Step 3: decoding. Each decoder returns a Leptonica image or null with a reason.

// Lays a colour with alpha onto white and weighs it to grey as Leptonica weighs colour pages.
uint8_t GreyOnWhite(unsigned r, unsigned g, unsigned b, unsigned alpha) {
  if (alpha != 255) {
    r = (r * alpha + 255 * (255 - alpha) + 127) / 255;
    g = (g * alpha + 255 * (255 - alpha) + 127) / 255;
    b = (b * alpha + 255 * (255 - alpha) + 127) / 255;
  }
  const double grey = L_RED_WEIGHT * r + L_GREEN_WEIGHT * g + L_BLUE_WEIGHT * b + 0.5;
  return static_cast<uint8_t>(std::min(255.0, grey));
}

struct PngReading {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  const PageShape* shape = nullptr;
  std::string message;
  std::jmp_buf jump;
  png_structp png = nullptr;
  png_infop info = nullptr;
  Pix* pix = nullptr;
  PackedPage* packed = nullptr;  // where a 1-bit page goes, straight
  int ppi = 0;
  png_bytep buffer = nullptr;
  png_bytepp rows = nullptr;
};

bool AllocatePage(PackedPage& page, int32_t width, int32_t height) {
  try {
    page = PackedPage(width, height);
    return true;
  } catch (const std::bad_alloc&) {
    return false;  // said by the caller, outside this handler: libpng's errors jump
  }
}

void PngFail(png_structp png, png_const_charp message) {
  auto* reading = static_cast<PngReading*>(png_get_error_ptr(png));
  reading->message = message;
  std::longjmp(reading->jump, 1);
}
void PngWarn(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, size_t length) {
  auto* reading = static_cast<PngReading*>(png_get_io_ptr(png));
  if (reading->size - reading->at < length) png_error(png, "file ends inside the image");
  std::memcpy(out, reading->data + reading->at, length);
  reading->at += length;
}

// 1-bit grey pages stay 1-bit (PNG's 0 is black); everything else is laid onto white and
// weighed to 8-bit grey row by row, so a colour page never exists as a whole. Errors jump out.
void ReadPngPixels(PngReading* r) {
  png_structp png = r->png;
  png_infop info = r->info;
  png_set_read_fn(png, r, PngRead);
  png_set_user_limits(png, INT32_MAX, INT32_MAX);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
  if (int64_t{width} != r->shape->width || int64_t{height} != r->shape->height) png_error(png, "inconsistent header");
  const l_int32 w = static_cast<l_int32>(width), h = static_cast<l_int32>(height);

  png_uint_32 xres = 0, yres = 0;
  int unit = 0;
  int ppi = 0;
  if (png_get_pHYs(png, info, &xres, &yres, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
    ppi = static_cast<int>(static_cast<float>(xres) / 39.37f + 0.5f);
  }

  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth == 1) {
    png_bytep transparentGrey = nullptr;
    png_color_16p transparent = nullptr;
    int count = 0;
    // A transparent black leaves nothing on white.
    const bool blackIsClear = png_get_tRNS(png, info, &transparentGrey, &count, &transparent) != 0 &&
                              transparent != nullptr && transparent->gray == 0;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = (width + 7) / 8;
    r->buffer = static_cast<png_bytep>(std::malloc(rowBytes));
    if (r->buffer == nullptr) png_error(png, "out of memory");
    if (r->packed != nullptr) {
      // Straight into the packed page (ink = 1): no Leptonica page to fill and copy out.
      if (!AllocatePage(*r->packed, w, h)) png_error(png, "out of memory");
      PackedPage& page = *r->packed;
      for (int pass = 0; pass < passes; ++pass) {
        for (l_int32 y = 0; y < h; ++y) {
          uint8_t* row = page.bits.data() + static_cast<size_t>(y) * rowBytes;
          // Interlaced passes refine the row in place: hand libpng what it wrote before.
          if (passes > 1)
            for (size_t b = 0; b < rowBytes; ++b) r->buffer[b] = static_cast<png_byte>(~row[b]);
          png_read_row(png, r->buffer, nullptr);
          if (blackIsClear) continue;  // the page stays white
          for (size_t b = 0; b < rowBytes; ++b) row[b] = static_cast<uint8_t>(~r->buffer[b]);
        }
      }
      const uint8_t lastMask = static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
      for (l_int32 y = 0; y < h; ++y) page.bits[static_cast<size_t>(y) * rowBytes + rowBytes - 1] &= lastMask;
      r->ppi = ppi;
      return;
    }
    r->pix = pixCreate(w, h, 1);
    if (r->pix == nullptr) png_error(png, "out of memory");
    l_uint32* words = pixGetData(r->pix);
    const l_int32 wpl = pixGetWpl(r->pix);
    for (int pass = 0; pass < passes; ++pass) {
      for (l_int32 y = 0; y < h; ++y) {
        l_uint32* line = words + static_cast<size_t>(y) * wpl;
        // Interlaced passes refine the row in place: hand libpng what it wrote before.
        if (passes > 1)
          for (size_t b = 0; b < rowBytes; ++b) r->buffer[b] = static_cast<png_byte>(~GET_DATA_BYTE(line, b));
        png_read_row(png, r->buffer, nullptr);
        if (blackIsClear) continue;  // the page stays white
        // Four bytes a word, the first in the top byte.
        const png_byte* in = r->buffer;
        size_t b = 0;
        for (; b + 4 <= rowBytes; b += 4)
          line[b / 4] = ~(l_uint32{in[b]} << 24 | l_uint32{in[b + 1]} << 16 | l_uint32{in[b + 2]} << 8 | in[b + 3]);
        for (; b < rowBytes; ++b) SET_DATA_BYTE(line, b, static_cast<uint8_t>(~in[b]));
      }
    }
  } else {
    png_set_expand(png);  // palette and low-depth grey to 8 bits, tRNS to an alpha channel
    png_set_strip_16(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = png_get_channels(png, info);  // grey, grey+alpha, RGB or RGBA
    if (channels < 1 || channels > 4 || png_get_bit_depth(png, info) != 8) png_error(png, "unexpected samples");
    r->pix = pixCreate(w, h, 8);
    if (r->pix == nullptr) png_error(png, "out of memory");
    l_uint32* words = pixGetData(r->pix);
    const l_int32 wpl = pixGetWpl(r->pix);
    const size_t rowBytes = size_t{width} * static_cast<size_t>(channels);
    auto toGrey = [&](const png_byte* s, l_int32 y) {
      l_uint32* line = words + static_cast<size_t>(y) * wpl;
      switch (channels) {
        case 1: {
          // Four pixels a word, the first in the top byte.
          l_int32 x = 0;
          for (; x + 4 <= w; x += 4)
            line[x / 4] = l_uint32{s[x]} << 24 | l_uint32{s[x + 1]} << 16 | l_uint32{s[x + 2]} << 8 | s[x + 3];
          for (; x < w; ++x) SET_DATA_BYTE(line, x, s[x]);
          break;
        }
        case 2:
          for (l_int32 x = 0; x < w; ++x, s += 2) SET_DATA_BYTE(line, x, GreyOnWhite(s[0], s[0], s[0], s[1]));
          break;
        case 3:
          for (l_int32 x = 0; x < w; ++x, s += 3) SET_DATA_BYTE(line, x, GreyOnWhite(s[0], s[1], s[2], 255));
          break;
        default:
          for (l_int32 x = 0; x < w; ++x, s += 4) SET_DATA_BYTE(line, x, GreyOnWhite(s[0], s[1], s[2], s[3]));
          break;
      }
    };
    if (passes == 1) {
      r->buffer = static_cast<png_bytep>(std::malloc(rowBytes));
      if (r->buffer == nullptr) png_error(png, "out of memory");
      for (l_int32 y = 0; y < h; ++y) {
        png_read_row(png, r->buffer, nullptr);
        toGrey(r->buffer, y);
      }
    } else {
      // Interlaced rows are complete only after the last pass.
      r->buffer = static_cast<png_bytep>(std::malloc(rowBytes * height));
      r->rows = static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * height));
      if (r->buffer == nullptr || r->rows == nullptr) png_error(png, "out of memory");
      for (l_int32 y = 0; y < h; ++y) r->rows[y] = r->buffer + rowBytes * static_cast<size_t>(y);
      png_read_image(png, r->rows);
      for (l_int32 y = 0; y < h; ++y) toGrey(r->rows[y], y);
    }
  }
  pixSetResolution(r->pix, ppi, ppi);
}

// The frame that libpng's errors jump back to.
bool RunPng(PngReading* r) {
  if (setjmp(r->jump) != 0) return false;
  ReadPngPixels(r);
  return true;
}

// A 1-bit page goes into `packed` (when given): nullptr is returned and `straight` set.
Pix* DecodePng(const uint8_t* data, size_t size, const PageShape& shape, std::string& reason,
               DecodedPage* packed = nullptr, bool* straight = nullptr) {
  PngReading reading;
  reading.packed = packed != nullptr ? &packed->page : nullptr;
  reading.data = data;
  reading.size = size;
  reading.shape = &shape;
  reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, PngFail, PngWarn);
  if (reading.png != nullptr) reading.info = png_create_info_struct(reading.png);
  const bool ok = reading.info != nullptr && RunPng(&reading);
  png_destroy_read_struct(&reading.png, reading.info != nullptr ? &reading.info : nullptr, nullptr);
  std::free(reading.buffer);
  std::free(reading.rows);
  if (!ok) {
    pixDestroy(&reading.pix);
    reason = reading.info == nullptr ? "out of memory" : WithDetail("corrupt PNG", reading.message);
    return nullptr;
  }
  if (reading.pix == nullptr && packed != nullptr) {
    packed->resolution = reading.ppi;
    *straight = true;
  }
  return reading.pix;
}

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  std::string message;
  std::string warning;
};

void JpegFail(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  failure->message = text;
  std::longjmp(failure->jump, 1);
}
// Damaged data is a warning to libjpeg (it fills in the rest): keep the first one for the user.
void JpegMessage(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  if (failure->warning.empty()) failure->warning = text;
}

constexpr uint64_t kJpegWorkingMemory = uint64_t{64} << 20;  // row buffers of the widest JPEG

struct JpegReading {
  jpeg_decompress_struct info{};
  JpegFailure failure;
  const uint8_t* data = nullptr;
  size_t size = 0;
  const PageShape* shape = nullptr;
  Pix* pix = nullptr;
};

// Decoded row by row: grey as it is, colour weighed to grey, CMYK (stored inverted, as Adobe
// writes it) through its RGB. Errors jump out.
void ReadJpegPixels(JpegReading* r) {
  jpeg_create_decompress(&r->info);
  jpeg_mem_src(&r->info, r->data, static_cast<unsigned long>(r->size));
  jpeg_read_header(&r->info, TRUE);
  if (int64_t{r->info.image_width} != r->shape->width || int64_t{r->info.image_height} != r->shape->height) {
    r->failure.message = "inconsistent header";
    std::longjmp(r->failure.jump, 1);
  }
  // libjpeg has no backing store here: past this its big buffers fail instead of growing.
  const uint64_t pixels = static_cast<uint64_t>(r->shape->width) * static_cast<uint64_t>(r->shape->height);
  r->info.mem->max_memory_to_use =
      static_cast<long>(kJpegWorkingMemory + pixels * 2 * static_cast<uint64_t>(r->info.num_components));
  const bool cmyk = r->info.jpeg_color_space == JCS_CMYK || r->info.jpeg_color_space == JCS_YCCK;
  r->info.out_color_space = cmyk ? JCS_CMYK : r->info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&r->info);
  const l_int32 w = static_cast<l_int32>(r->info.output_width);
  r->pix = pixCreate(w, static_cast<l_int32>(r->info.output_height), 8);
  if (r->pix == nullptr) {
    r->failure.message = "out of memory";
    std::longjmp(r->failure.jump, 1);
  }
  JSAMPARRAY row = (*r->info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&r->info), JPOOL_IMAGE,
                                                r->info.output_width * r->info.output_components, 1);
  l_uint32* words = pixGetData(r->pix);
  const l_int32 wpl = pixGetWpl(r->pix);
  const int components = r->info.output_components;
  while (r->info.output_scanline < r->info.output_height) {
    const size_t y = r->info.output_scanline;
    jpeg_read_scanlines(&r->info, row, 1);
    l_uint32* line = words + y * static_cast<size_t>(wpl);
    const JSAMPLE* s = row[0];
    for (l_int32 x = 0; x < w; ++x, s += components) {
      uint8_t grey;
      if (components == 1) {
        grey = s[0];
      } else if (cmyk) {
        grey = GreyOnWhite(s[0] * s[3] / 255u, s[1] * s[3] / 255u, s[2] * s[3] / 255u, 255);
      } else {
        grey = GreyOnWhite(s[0], s[1], s[2], 255);
      }
      SET_DATA_BYTE(line, x, grey);
    }
  }
  int ppi = 0;
  if (r->info.density_unit == 1) ppi = r->info.X_density;
  if (r->info.density_unit == 2) ppi = static_cast<int>(r->info.X_density * 2.54 + 0.5);
  pixSetResolution(r->pix, ppi, ppi);
  jpeg_finish_decompress(&r->info);
}

// The frame that libjpeg's errors jump back to.
bool RunJpeg(JpegReading* r) {
  if (setjmp(r->failure.jump) != 0) return false;
  ReadJpegPixels(r);
  return true;
}

Pix* DecodeJpeg(const uint8_t* data, size_t size, const PageShape& shape, std::vector<std::string>& warnings,
                std::string& reason) {
  JpegReading reading;
  reading.info.err = jpeg_std_error(&reading.failure.manager);
  reading.failure.manager.error_exit = JpegFail;
  reading.failure.manager.output_message = JpegMessage;
  reading.data = data;
  reading.size = size;
  reading.shape = &shape;
  const bool ok = RunJpeg(&reading);
  jpeg_destroy_decompress(&reading.info);
  if (!ok) {
    pixDestroy(&reading.pix);
    reason = WithDetail("corrupt JPEG", reading.failure.message);
    return nullptr;
  }
  if (!reading.failure.warning.empty()) {
    warnings.push_back(WithDetail("damaged JPEG data, the page may be incomplete", reading.failure.warning));
  }
  return reading.pix;
}

// Formats that Leptonica decodes: the image as Leptonica gives it, with a GIF's transparent
// colour turned white and an alpha channel laid onto white.
Pix* DecodeWithLeptonica(const uint8_t* data, size_t size, const PageShape& shape, int transparentIndex,
                         std::string& reason) {
  Pix* pix = pixReadMem(data, size);
  if (pix == nullptr) {
    reason = "corrupt or unreadable image";
    return nullptr;
  }
  if (pixGetWidth(pix) != shape.width || pixGetHeight(pix) != shape.height) {
    // Sizes are checked on the header; a decoder that disagrees is not trusted with the page.
    if (int64_t{pixGetWidth(pix)} * pixGetHeight(pix) > shape.width * shape.height) {
      pixDestroy(&pix);
      reason = "corrupt image (its size disagrees with its header)";
      return nullptr;
    }
  }
  PIXCMAP* colours = pixGetColormap(pix);
  if (transparentIndex >= 0 && colours != nullptr && transparentIndex < pixcmapGetCount(colours)) {
    pixcmapResetColor(colours, transparentIndex, 255, 255, 255);
  }
  if (pixGetDepth(pix) == 32 && pixGetSpp(pix) == 4) {
    Pix* onWhite = pixAlphaBlendUniform(pix, 0xffffff00);
    pixDestroy(&pix);
    if (onWhite == nullptr) reason = "out of memory";
    return onWhite;
  }
  return pix;
}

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

constexpr double kMaxResolution = 100000;  // pixels per inch

// Where a page comes from: its format and what finding it told.
struct Source {
  Format format;
  int gifTransparent;  // the colour index a GIF's first frame leaves clear, or -1
  TIFF* tiff;          // an open TIFF at the page's directory
  uint64_t tiffOffset;
  std::vector<uint8_t>* owner;  // holds the bytes and may give them up to the page, or null
};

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

// Decodes one page whose room is already reserved; false with a reason.
bool DecodePage(const uint8_t* data, size_t size, const Source& source, const PageShape& shape,
                const ReadOptions& options, DecodedPage& decoded, std::string& reason) {
  const Format format = source.format;
  try {
    if (format == Format::Pbm) {
      return source.owner != nullptr ? ParsePbm(std::move(*source.owner), decoded.page, reason)
                                     : ParsePbm(data, size, decoded.page, reason);
    }
    Pix* pix = nullptr;
    switch (format) {
      case Format::Png: {
        bool straight = false;
        pix = DecodePng(data, size, shape, reason, &decoded, &straight);
        if (straight) return true;  // a 1-bit page, read straight into the packed page
        break;
      }
      case Format::Jpeg:
        pix = DecodeJpeg(data, size, shape, decoded.warnings, reason);
        break;
      case Format::Tiff: {
        tiffMessage.clear();
        if (TiffScanlinesServe(source.tiff)) {
          pix = ReadTiffScanlines(source.tiff, shape, reason);
          break;
        }
        size_t offset = static_cast<size_t>(source.tiffOffset);
        pix = pixReadMemFromMultipageTiff(data, size, &offset);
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
        break;
      }
      default:
        pix = DecodeWithLeptonica(data, size, shape, source.gifTransparent, reason);
        break;
    }
    if (pix == nullptr) return false;
    decoded.resolution = pixGetXRes(pix);
    if (!BinarizeInto(pix, options.binarize, decoded, reason)) return false;
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
    return false;
  }
  if (decoded.binarized && InkPixels(decoded.page) * 2 >
                               static_cast<uint64_t>(decoded.page.width) * static_cast<uint64_t>(decoded.page.height)) {
    decoded.warnings.push_back(
        "binarisation turned more than half of the page into ink; --binarize sauvola may separate the text from its "
        "background");
  }
  return true;
}

// Steps 2 to 4 for one page: false with a reason when it was not handed over; `more` says
// whether the caller wants the next page.
bool ReadOnePage(const uint8_t* data, size_t size, const Source& source, const PageShape& shape, int number,
                 const ReadOptions& options, const PageSink& onPage, bool& more, std::string& reason) {
  DecodedPage decoded;
  decoded.number = number;
  if (!Admit(shape, options, decoded.lease, reason)) return false;
  if (!DecodePage(data, size, source, shape, options, decoded, reason)) return false;
  // What is left is the packed page; the decoding buffers are gone.
  decoded.lease.Shrink(decoded.page.bits.size());
  more = onPage(std::move(decoded));
  return true;
}

// ---------------------------------------------------------------------------------------------
// TIFF: one open of the file walks its directories in one pass; each page is checked on its
// directory before Leptonica decodes it from the directory's offset.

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
    const Source source{Format::Tiff, -1, tiff, offset, nullptr};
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

}  // namespace

// ---------------------------------------------------------------------------------------------

void QuietImageLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    setMsgSeverity(L_SEVERITY_NONE);
    leptSetStderrHandler(IgnoreMessage);
    TIFFSetErrorHandler(KeepTiffMessage);
    TIFFSetWarningHandler(nullptr);
  });
  // libpng and libjpeg have no process-wide hooks: their decoders here install their own.
}

namespace {

// Both entry points; `owner`, when given, holds the bytes, which a one-page file may take over.
bool ReadEachPageOf(const uint8_t* data, size_t size, std::vector<uint8_t>* owner, const ReadOptions& options,
                    const PageSink& onPage, const PageErrorSink& onPageError, std::string& error) {
  QuietImageLibrary();
  if (size == 0) {
    error = "empty file";
    return false;
  }
  const Format format = Sniff(data, size);
  PageShape shape;
  int gifTransparent = -1;
  bool sized = false;
  switch (format) {
    case Format::Unknown:
      error = "not an image format this tool reads";
      return false;
    case Format::Tiff:
      return ReadTiff(data, size, options, onPage, onPageError, error);
    case Format::Pbm: {
      int64_t w = 0, h = 0;
      sized = PbmSize(data, size, w, h);
      shape = PageShape{w, h, 1};
      if (!sized) {
        PackedPage unused;  // the reader says what is wrong with the header
        ParsePbm(data, size, unused, error);
        return false;
      }
      break;
    }
    case Format::Png:
      sized = PngShape(data, size, shape);
      break;
    case Format::Jpeg:
      sized = JpegShape(data, size, shape);
      break;
    case Format::Gif: {
      uint64_t allFrames = 0;
      sized = GifShape(data, size, shape, gifTransparent, allFrames);
      if (sized && shape.width > 0 && allFrames > static_cast<uint64_t>(shape.width * shape.height)) {
        // Every frame is decoded; charge the page for them all.
        shape.height = static_cast<int64_t>((allFrames + static_cast<uint64_t>(shape.width) - 1) /
                                            static_cast<uint64_t>(shape.width));
      }
      break;
    }
    case Format::Bmp:
      sized = BmpShape(data, size, shape);
      break;
    case Format::Jp2:
    case Format::Other:
      sized = LeptonicaShape(data, size, format, shape);
      break;
  }
  if (!sized) {
    error = "corrupt image (its size cannot be read from its header)";
    return false;
  }
  bool more = true;
  const Source source{format, gifTransparent, nullptr, 0, owner};
  return ReadOnePage(data, size, source, shape, 1, options, onPage, more, error);
}

}  // namespace

bool ReadEachPageFromMemory(const uint8_t* data, size_t size, const ReadOptions& options, const PageSink& onPage,
                            const PageErrorSink& onPageError, std::string& error) {
  return ReadEachPageOf(data, size, nullptr, options, onPage, onPageError, error);
}

bool ReadEachPage(const std::string& path, const ReadOptions& options, const PageSink& onPage,
                  const PageErrorSink& onPageError, std::string& error) {
  std::vector<uint8_t> data;
  if (!ReadFileBytes(path, data, error)) return false;
  return ReadEachPageOf(data.data(), data.size(), &data, options, onPage, onPageError, error);
}

bool ReadPagesFromMemory(const uint8_t* data, size_t size, const BinarizeOptions& binarize,
                         std::vector<DecodedPage>& pages, std::string& error) {
  ReadOptions options;
  options.binarize = binarize;
  std::string pageError;
  const bool ok = ReadEachPageFromMemory(
      data, size, options,
      [&](DecodedPage&& page) {
        pages.push_back(std::move(page));
        return true;
      },
      [&](int number, const std::string& reason) {
        if (pageError.empty()) pageError = "page " + std::to_string(number) + ": " + reason;
      },
      error);
  if (!ok) return false;
  if (!pageError.empty()) {
    error = pageError;
    return false;
  }
  return true;
}

bool ReadPages(const std::string& path, const BinarizeOptions& binarize, std::vector<DecodedPage>& pages,
               std::string& error) {
  std::vector<uint8_t> data;
  if (!ReadFileBytes(path, data, error)) return false;
  return ReadPagesFromMemory(data.data(), data.size(), binarize, pages, error);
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

bool PixelBudget::Acquire(uint64_t pixels) {
  if (pixels > max_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return max_ - used_ >= pixels; });
  used_ += pixels;
  return true;
}

void PixelBudget::Release(uint64_t pixels) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= pixels;
  }
  freed_.notify_all();
}

uint64_t PixelBudget::Used() {
  std::lock_guard<std::mutex> lock(mutex_);
  return used_;
}

PixelLease& PixelLease::operator=(PixelLease&& other) noexcept {
  if (this != &other) {
    End();
    budget_ = other.budget_;
    pixels_ = other.pixels_;
    other.budget_ = nullptr;
  }
  return *this;
}

void PixelLease::End() {
  if (budget_ != nullptr) budget_->Release(pixels_);
  budget_ = nullptr;
}

void PixelLease::Shrink(uint64_t pixels) {
  if (budget_ == nullptr || pixels >= pixels_) return;
  budget_->Release(pixels_ - pixels);
  pixels_ = pixels;
}

uint64_t PagePeakBytes(uint64_t pixels, const BinarizeOptions& binarize) {
  // The costliest shape: a JPEG 2000 colour page.
  PageShape shape{static_cast<int64_t>(pixels), 1, 32 + 32 + 4 * 32, false};
  return PeakBytes(shape, binarize.method);
}

}  // namespace inklayout_tool
