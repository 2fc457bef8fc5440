// The tool's image reading (our PBM reader, Leptonica for every other format) on arbitrary bytes.
#include <unistd.h>
#include <string>
#include <vector>

#include "image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (inklayout_tool::QuietImageLibrary(), true);
  (void)quiet;
  std::vector<inklayout_tool::DecodedPage> pages;
  std::string error;
  inklayout_tool::ReadPagesFromMemory(data, size, inklayout_tool::BinarizeOptions{}, pages, error);
  return 0;
}
