// The page structure of one page (regions, their lines, reading order) through the library's
// structure calls, as the tool's PageResult. The library chooses its own working scale and
// returns rectangles on the page as given, so nothing is mapped back here.
#pragma once

#include <string>
#include <vector>

#include "analyse.h"
#include "formats.h"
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

// Analyses one page's structure: `result` gets the regions, the library's code, the working
// scale and its reason; `found` is the number of regions.
Analysed AnalyseStructure(const Options& options, const std::string& path, int pageIndex, const DecodedPage& decoded,
                          InkLayoutContext* context);

// The head of a streamed document for these options and the files named (after directories
// are expanded): the structure columns and classes when the structure is analysed, and the one
// file's name when there is exactly one.
DocumentHead HeadFor(const Options& options, const std::vector<std::string>& files);

}  // namespace inklayout_tool
