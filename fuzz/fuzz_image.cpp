// The tool's image reading (our PBM reader, libpng, libjpeg, libtiff and Leptonica behind it) on
// arbitrary bytes, page by page under a pixel limit and a budget, as the tool reads.
#include <string>

#include "image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pages beyond a few million pixels are refused on their header before anything is decoded;
  // larger ones only make the image libraries slow.
  inklayout_tool::PixelBudget budget(uint64_t{1} << 30);
  inklayout_tool::ReadOptions options;
  options.maxPixels = 4'000'000;
  options.budget = &budget;
  std::string error;
  inklayout_tool::ReadEachPageFromMemory(
      data, size, options, [](inklayout_tool::DecodedPage&&) { return true; }, [](int, const std::string&) {}, error);
  return 0;
}
