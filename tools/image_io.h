// Reading pages for the tool: PBM through the project's own reader, every other format that
// Leptonica reads (PNG, TIFF with all its pages, JPEG, PNM, BMP, WebP, ...) through Leptonica.
// Grey and colour pages are binarised; 1-bit pages are used as they are.
#pragma once

#include <string>
#include <vector>

#include "pbm.h"

struct Pix;

namespace inklayout_tool {

enum class Binarization { Otsu, Sauvola, Threshold };

struct BinarizeOptions {
  Binarization method = Binarization::Otsu;
  int threshold = 128;  // for Threshold: grey values below it are ink
};

struct DecodedPage {
  PackedPage page;
  int resolution = 0;  // pixels per inch when the file says, else 0
  bool binarized = false;
};

// Decodes every page of a file. On failure returns false with a one-line reason.
bool ReadPages(const std::string& path, const BinarizeOptions& options, std::vector<DecodedPage>& pages,
               std::string& error);

// The same for a file's bytes held in memory.
bool ReadPagesFromMemory(const uint8_t* data, size_t size, const BinarizeOptions& options,
                         std::vector<DecodedPage>& pages, std::string& error);

// Leptonica's 1-bit image of a packed page (ink = 1), and back.
Pix* ToPix(const PackedPage& page);
bool FromPix(Pix* pix, PackedPage& page);

// Silences Leptonica's own messages: the tool reports each failure once, in its own words.
void QuietImageLibrary();

}  // namespace inklayout_tool
