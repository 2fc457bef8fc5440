/*
 * Turns the parsed command line into the narrower settings that the input walk, the page reader
 * and the document head take, copying fields without checking them.
 */
#include "options.h"

namespace inklayout_tool {

bool AnalyzesStructure(const Options& options) {
  return options.layout == Options::Layout::Structure && !options.region;
}

WalkOptions WalkOptionsOf(const Options& options) {
  WalkOptions walk;
  walk.recursive = options.recursive;
  walk.followSymlinks = options.followSymlinks;
  return walk;
}

ReadOptions ReadOptionsOf(const Options& options, PixelBudget* budget) {
  ReadOptions read;
  read.binarize = options.binarize;
  read.maxPixels = options.maxPixels;
  read.budget = budget;
  return read;
}

DocumentHead HeadFor(const Options& options, const std::vector<std::string>& files) {
  DocumentHead head;
  head.structure = AnalyzesStructure(options);
  // With no file or with several, source keeps its default value.
  if (files.size() == 1) head.source = files[0];
  return head;
}

}  // namespace inklayout_tool
