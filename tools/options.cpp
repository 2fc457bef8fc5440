#include "options.h"

namespace inklayout_tool {

bool AnalysesStructure(const Options& options) {
  return options.layout == Options::Layout::Structure && !options.region;
}

DocumentHead HeadFor(const Options& options, const std::vector<std::string>& files) {
  DocumentHead head;
  head.structure = AnalysesStructure(options);
  if (files.size() == 1) head.source = files[0];
  return head;
}

}  // namespace inklayout_tool
