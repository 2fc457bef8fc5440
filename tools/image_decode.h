// What the parts of page reading share: a file's format, a page's declared shape, where a page
// comes from, and the step each part adds. image_io.cpp runs the steps in order.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "image_io.h"

typedef struct tiff TIFF;  // libtiff's open file

namespace inklayout_tool {

enum class ImageFormat { Pbm, Png, Jpeg, Tiff, Gif, Bmp, Jp2, Other, Unknown };

// What a page will look like while it is decoded: its size and how many bits a pixel takes in
// the buffers that exist before binarisation (1 for a page that stays 1-bit).
struct PageShape {
  int64_t width = 0;
  int64_t height = 0;
  int sourceBits = 8;
  bool grey = false;  // decoded straight to 8-bit grey: no conversion
};

// Where a page comes from: its format and what finding it told.
struct PageSource {
  ImageFormat format;
  int gifTransparent;  // the colour index a GIF's first frame leaves clear, or -1
  TIFF* tiff;          // an open TIFF at the page's directory
  uint64_t tiffOffset;
  std::vector<uint8_t>* owner;  // holds the bytes and may give them up to the page, or null
};

inline std::string WithDetail(const std::string& reason, const std::string& detail) {
  return detail.empty() ? reason : reason + " (" + detail + ")";
}

// Step 1 (image_shape.cpp): the format from the first bytes, and a page's size from its header.
ImageFormat SniffFormat(const uint8_t* data, size_t size);
bool PngShape(const uint8_t* data, size_t size, PageShape& shape);
bool JpegShape(const uint8_t* data, size_t size, PageShape& shape);
bool GifShape(const uint8_t* data, size_t size, PageShape& shape, int& transparent, uint64_t& allFrames);
bool BmpShape(const uint8_t* data, size_t size, PageShape& shape);
bool LeptonicaShape(const uint8_t* data, size_t size, ImageFormat format, PageShape& shape);

// Step 2 (pixel_budget.cpp): the limit and the budget.
constexpr int32_t kSauvolaHalfWindow = 25;
constexpr int32_t kSauvolaTile = 2048;
uint64_t PeakBytes(const PageShape& shape, Binarization method);
// Checks the declared size and reserves the page's room; false with a reason when it may not
// be decoded.
bool AdmitPage(const PageShape& shape, const ReadOptions& options, PixelLease& lease, std::string& reason);

// Step 3 (image_decoders.cpp, tiff_pages.cpp): each decoder returns a Leptonica image or null
// with a reason. A 1-bit PNG goes into `packed` (when given): nullptr is returned and
// `straight` set.
Pix* DecodePng(const uint8_t* data, size_t size, const PageShape& shape, std::string& reason,
               DecodedPage* packed = nullptr, bool* straight = nullptr);
Pix* DecodeJpeg(const uint8_t* data, size_t size, const PageShape& shape, std::vector<std::string>& warnings,
                std::string& reason);
Pix* DecodeWithLeptonica(const uint8_t* data, size_t size, const PageShape& shape, int transparentIndex,
                         std::string& reason);
Pix* DecodeTiffPage(const uint8_t* data, size_t size, const PageSource& source, const PageShape& shape,
                    std::string& reason);

// Step 3, binarisation (binarize.cpp): the packed 1-bit page (ink = 1) of any decoded page.
bool BinarizeInto(Pix* pix, const BinarizeOptions& options, DecodedPage& decoded, std::string& reason);
uint64_t InkPixels(const PackedPage& page);

// Steps 2 to 4 for one page (image_io.cpp): false with a reason when it was not handed over;
// `more` says whether the caller wants the next page.
bool ReadOnePage(const uint8_t* data, size_t size, const PageSource& source, const PageShape& shape, int number,
                 const ReadOptions& options, const PageSink& onPage, bool& more, std::string& reason);

// TIFF (tiff_pages.cpp): every page of the file in one pass, and libtiff's messages kept for
// the reasons instead of printed.
bool ReadTiff(const uint8_t* data, size_t size, const ReadOptions& options, const PageSink& onPage,
              const PageErrorSink& onPageError, std::string& error);
void KeepTiffMessage(const char* module, const char* format, va_list args);

}  // namespace inklayout_tool
