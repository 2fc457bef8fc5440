// The tool's image reading (our PBM reader, Leptonica for every other format) on arbitrary bytes.
#include <unistd.h>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>

#include "image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (inklayout_tool::QuietImageLibrary(), true);
  (void)quiet;
  // Decoding a page that claims to be huge is slow in the image libraries, not in our code:
  // such inputs are left to the size check that the tool tests cover.
  l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, colormap = 0;
  if (size >= 12 && pixReadHeaderMem(data, size, &format, &w, &h, &bps, &spp, &colormap) == 0 &&
      int64_t{w} * h > 4'000'000) {
    return 0;
  }
  std::vector<inklayout_tool::DecodedPage> pages;
  std::string error;
  inklayout_tool::ReadPagesFromMemory(data, size, inklayout_tool::BinarizeOptions{}, pages, error);
  return 0;
}
