// Reading pages one after another under a size limit and a shared memory budget.
//
// Every page goes through the same four steps:
//   1. its declared size is read from the file's own header (image_shape.cpp; a TIFF page's from
//      its directory, tiff_pages.cpp) without decoding anything;
//   2. the size is checked against the limit, and the page's peak decoding memory is reserved
//      from the budget (pixel_budget.cpp);
//   3. the page is decoded (image_decoders.cpp: PNG and JPEG through libpng and libjpeg with our
//      own error handlers, the rest through Leptonica; tiff_pages.cpp; PBM by our reader),
//      transparent pixels are laid onto white and grey or colour pixels are binarised
//      (binarize.cpp);
//   4. the page is handed over before the next one is decoded.
// A failure is a reason string for the caller to print; no image library writes to stderr.
#include "image_io.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>

#include <mutex>
#include <new>

#include "image_decode.h"

namespace inklayout_tool {
namespace {

void IgnoreMessage(const char*) {}

// Decodes one page whose room is already reserved; false with a reason.
bool DecodePage(const uint8_t* data, size_t size, const PageSource& source, const PageShape& shape,
                const ReadOptions& options, DecodedPage& decoded, std::string& reason) {
  const ImageFormat format = source.format;
  try {
    if (format == ImageFormat::Pbm) {
      return source.owner != nullptr ? ParsePbm(std::move(*source.owner), decoded.page, reason)
                                     : ParsePbm(data, size, decoded.page, reason);
    }
    Pix* pix = nullptr;
    switch (format) {
      case ImageFormat::Png: {
        bool straight = false;
        pix = DecodePng(data, size, shape, reason, &decoded, &straight);
        if (straight) return true;  // a 1-bit page, read straight into the packed page
        break;
      }
      case ImageFormat::Jpeg:
        pix = DecodeJpeg(data, size, shape, decoded.warnings, reason);
        break;
      case ImageFormat::Tiff:
        pix = DecodeTiffPage(data, size, source, shape, reason);
        break;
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

}  // namespace

bool ReadOnePage(const uint8_t* data, size_t size, const PageSource& source, const PageShape& shape, int number,
                 const ReadOptions& options, const PageSink& onPage, bool& more, std::string& reason) {
  DecodedPage decoded;
  decoded.number = number;
  if (!AdmitPage(shape, options, decoded.lease, reason)) return false;
  if (!DecodePage(data, size, source, shape, options, decoded, reason)) return false;
  // What is left is the packed page; the decoding buffers are gone.
  decoded.lease.Shrink(decoded.page.bits.size());
  more = onPage(std::move(decoded));
  return true;
}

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
  const ImageFormat format = SniffFormat(data, size);
  PageShape shape;
  int gifTransparent = -1;
  bool sized = false;
  switch (format) {
    case ImageFormat::Unknown:
      error = "not an image format this tool reads";
      return false;
    case ImageFormat::Tiff:
      return ReadTiff(data, size, options, onPage, onPageError, error);
    case ImageFormat::Pbm: {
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
    case ImageFormat::Png:
      sized = PngShape(data, size, shape);
      break;
    case ImageFormat::Jpeg:
      sized = JpegShape(data, size, shape);
      break;
    case ImageFormat::Gif: {
      uint64_t allFrames = 0;
      sized = GifShape(data, size, shape, gifTransparent, allFrames);
      if (sized && shape.width > 0 && allFrames > static_cast<uint64_t>(shape.width * shape.height)) {
        // Every frame is decoded; charge the page for them all.
        shape.height = static_cast<int64_t>((allFrames + static_cast<uint64_t>(shape.width) - 1) /
                                            static_cast<uint64_t>(shape.width));
      }
      break;
    }
    case ImageFormat::Bmp:
      sized = BmpShape(data, size, shape);
      break;
    case ImageFormat::Jp2:
    case ImageFormat::Other:
      sized = LeptonicaShape(data, size, format, shape);
      break;
  }
  if (!sized) {
    error = "corrupt image (its size cannot be read from its header)";
    return false;
  }
  bool more = true;
  const PageSource source{format, gifTransparent, nullptr, 0, owner};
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

}  // namespace inklayout_tool
