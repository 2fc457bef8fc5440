// The command line as the tool understood it: what to analyse, how, and where the documents go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats.h"
#include "image_io.h"
#include "inklayout/inklayout.h"
#include "input_walk.h"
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
  std::string stages;  // each stage's result of the page structure, as JSON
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

// Whether the pages get the page structure (the default layout, not the region analysis).
bool AnalyzesStructure(const Options& options);

// How the inputs named are walked (-r, --follow-symlinks).
WalkOptions WalkOptionsOf(const Options& options);

// How each page is read: binarised as asked, refused beyond --max-pixels, its room taken from
// `budget` (none: no waiting).
ReadOptions ReadOptionsOf(const Options& options, PixelBudget* budget);

// The head of a streamed document for these options and the files named (after directories
// are expanded): the structure columns and classes when the structure is analysed, and the one
// file's name when there is exactly one.
DocumentHead HeadFor(const Options& options, const std::vector<std::string>& files);

}  // namespace inklayout_tool
