// One page through the library: the options that shape an analysis, and the run itself.
#pragma once

#include <cstdint>
#include <string>

#include "formats.h"
#include "image_io.h"
#include "inklayout/inklayout.h"
#include "rules_file.h"
#include "scale.h"

namespace inklayout_tool {

struct Options {
  enum class Layout { Structure, Classic };
  bool region = false;
  int32_t mode = 0;
  bool haveRegion = false;
  LayoutRect regionRect{0, 0, 0, 0};
  Format format = Format::Json;
  std::string output = "-";
  std::string outputDir;
  std::string overlay;
  std::string profilesPlot;
  BinarizeOptions binarize;
  ScaleRequest scale;
  bool recursive = false;
  int jobs = 1;
  bool independent = false;
  bool verbose = false;
  bool quiet = false;                      // no warnings, no progress line
  bool resume = false;                     // with outputDir: only inputs whose outputs are missing
  bool followSymlinks = false;             // with recursive: walk into symlinked directories too
  uint64_t maxPixels = uint64_t{1} << 28;  // largest page; the batch holds at most jobs times this
  Layout layout = Layout::Structure;
  std::string rulesFile;           // --rules: read before any page, into `rules`
  std::vector<RuleSetting> rules;  // carried by every structure call's context
};

struct Analysed {
  PageResult result;
  PackedPage reduced;                    // the page as analysed when it was reduced, else empty
  const PackedPage* original = nullptr;  // the decoded page, while its window lasts
};

// The page the analysis saw: the reduced one, or the original (not copied, for every page).
inline const PackedPage& AnalysedPage(const Analysed& analysed) {
  return analysed.reduced.width > 0 ? analysed.reduced : *analysed.original;
}

// An analysis of `decoded` before the library has run: the page's name, place and size.
Analysed AnalysisOf(const std::string& path, int pageIndex, const DecodedPage& decoded);

// Runs the library on one page (reduced first when asked) and maps the rectangles back.
Analysed Analyse(const Options& options, const std::string& path, int pageIndex, const DecodedPage& decoded,
                 InkLayoutContext* context);

}  // namespace inklayout_tool
