// One page through the library: the options that shape an analysis, and the run itself.
#pragma once

#include <cstdint>
#include <string>

#include "formats.h"
#include "image_io.h"
#include "inklayout/inklayout.h"
#include "options.h"

namespace inklayout_tool {

struct Analyzed {
  PageResult result;
  std::string stages;                    // with --stages: each stage's boxes, as a JSON document
  PackedPage reduced;                    // the page as analysed when it was reduced, else empty
  const PackedPage* original = nullptr;  // the decoded page, while its window lasts
};

// The page the analysis saw: the reduced one, or the original (not copied, for every page).
inline const PackedPage& AnalyzedPage(const Analyzed& analysed) {
  return analysed.reduced.width > 0 ? analysed.reduced : *analysed.original;
}

// Runs the library on one page (reduced first when asked) and maps the rectangles back.
Analyzed Analyze(const Options& options, const std::string& path, int pageIndex, const DecodedPage& decoded,
                 InkLayoutContext* context);

}  // namespace inklayout_tool
