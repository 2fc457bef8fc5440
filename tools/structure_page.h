// The page structure of one page (regions, their lines, reading order) through the library's
// structure calls, as the tool's PageResult. The library chooses its own working scale and
// returns rectangles on the page as given, so nothing is mapped back here.
#pragma once

#include <string>
#include <vector>

#include "formats.h"
#include "image_io.h"
#include "inklayout/inklayout.h"
#include "scale.h"

namespace inklayout_tool {

// The library's options for the tool's scale request: auto lets the library choose (with the
// file's resolution as a hint), none analyses at full size, a factor is used as given.
InkLayoutStructureOptions StructureOptions(const ScaleRequest& scale, int resolution);

// The flat arrays of a result as regions with their lines: text regions first, in reading
// order, then the others in the library's order. A region whose line range does not lie in the
// line array keeps no lines; an unknown kind counts as noise.
std::vector<Region> RegionsOf(const InkLayoutRegion* regions, int32_t regionCount, const InkLayoutLine* lines,
                              int32_t lineCount);

// Analyses one page's structure on the context's rules (the defaults for NULL): `result` gets
// the regions, the library's code, the working scale and its reason; `found` is the number of
// regions.
void AnalyzeStructure(const ScaleRequest& scale, const DecodedPage& decoded, InkLayoutContext* context,
                      PageResult& result);

}  // namespace inklayout_tool
