// Meeting the analysis where it works best: its rules are tuned for text about 20 pixels high
// (about 150 dpi), so 300- and 600-dpi scans are reduced before analysis and the rectangles
// are mapped back onto the original page.
#pragma once

#include <string>
#include <vector>

#include "formats.h"
#include "image_io.h"

namespace inklayout_tool {

struct ScaleRequest {
  enum Kind { Auto, None, Fixed } kind = Auto;
  double factor = 1.0;
};

struct ScaleChoice {
  double factor = 1.0;  // analysed size / original size, at most 1
  std::string reason;
};

bool ParseScale(const char* text, ScaleRequest& request);

// Auto: from the file's resolution when it carries one (aiming at 150 dpi), otherwise from
// the median height of mid-sized components (aiming at body text of about 20 pixels). Never
// enlarges. Reductions by powers of two keep every ink pixel (Leptonica's rank reduction).
ScaleChoice ChooseScale(const ScaleRequest& request, const DecodedPage& page);

// The bounding box of every 8-connected group of ink pixels (right and bottom exclusive), in
// no particular order: the components Leptonica's pixConnCompBB finds, without its copy.
std::vector<LayoutRect> InkComponents(const PackedPage& page);

// The page reduced by `factor`; false when the reduction failed.
bool ReducePage(const PackedPage& page, double factor, PackedPage& reduced);

// A rectangle of the reduced page on the original page: left and top by floor, right and
// bottom by ceiling, clamped to the page.
Block MapBack(const Block& block, double factor, int32_t width, int32_t height);

// A rectangle of the original page on the reduced page (the covering rectangle).
LayoutRect ScaleRegion(const LayoutRect& region, double factor);

}  // namespace inklayout_tool
