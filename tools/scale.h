// Meeting the classic analysis at a working scale: pages are reduced before the analysis (by
// default as the library's page structure chooses its scale) and the rectangles are mapped back
// onto the original page.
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

// Auto: the working scale the page structure chooses for the page (a power of two, from the
// height of its text marks; the file's resolution only a hint), with the classic analysis's own
// floor for the text height, and its reason. Never enlarges. Reductions by powers of two keep every ink pixel (Leptonica's rank reduction).
ScaleChoice ChooseScale(const ScaleRequest& request, const DecodedPage& page);

// The page reduced by `factor`; false when the reduction failed.
bool ReducePage(const PackedPage& page, double factor, PackedPage& reduced);

// A rectangle of the reduced page on the original page: left and top by floor, right and
// bottom by ceiling, clamped to the page.
Block MapBack(const Block& block, double factor, int32_t width, int32_t height);

// A rectangle of the original page on the reduced page (the covering rectangle).
LayoutRect ScaleRegion(const LayoutRect& region, double factor);

}  // namespace inklayout_tool
