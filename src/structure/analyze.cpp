// The structure pipeline: working scale, classic analysis, lines, non-text, regions, order.
#include "structure/structure.h"

namespace inklayout {
namespace structure {

int32_t AnalyzeStructure(const uint8_t* const* rows, int32_t width, int32_t height, const Options& options,
                         Page& page) {
  if (rows == nullptr || width <= 0 || height <= 0) return INKLAYOUT_BAD_ARGUMENT;
  if (!(options.scale >= 0.0f && options.scale <= 1.0f)) return INKLAYOUT_BAD_ARGUMENT;
  page = Page();
  page.scaleReason = "not analysed yet";
  return INKLAYOUT_OK;
}

}  // namespace structure
}  // namespace inklayout
