// Step 3 of reading a page: the decoders. PNG and JPEG are read through libpng and libjpeg with
// error handlers of our own, row by row into grey (a 1-bit PNG straight into the packed page);
// the other formats but PBM and TIFF through Leptonica. Each returns a Leptonica image or null
// with a reason; no library writes to stderr.
#include "image_decode.h"

#include <jpeglib.h>
#include <leptonica/allheaders.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace inklayout_tool {
namespace {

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

}  // namespace

// A 1-bit page goes into `packed` (when given): nullptr is returned and `straight` set.
Pix* DecodePng(const uint8_t* data, size_t size, const PageShape& shape, std::string& reason, DecodedPage* packed,
               bool* straight) {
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

namespace {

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

}  // namespace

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

}  // namespace inklayout_tool
