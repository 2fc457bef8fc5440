/*
 * Runs the library's structure analysis on a decoded page and turns its result into the tool's own
 * regions. AnalyzeStructure builds the options from the scale request and resolution, makes the
 * call, and hands the result's arrays to RegionsOf. Boxes and lines are copied there field by
 * field, so the library's result can be freed before the function returns.
 */
#include "structure_page.h"

#include <algorithm>
#include <climits>

namespace inklayout_tool {

// Auto sets no scale, leaving the value the empty initialiser gave; a resolution of zero or less
// is passed as 0.
InkLayoutStructureOptions StructureOptions(const ScaleRequest& scale, int resolution) {
  InkLayoutStructureOptions options{};
  options.resolution = resolution > 0 ? resolution : 0;
  if (scale.kind == ScaleRequest::None) options.scale = 1.0f;
  if (scale.kind == ScaleRequest::Fixed) options.scale = static_cast<float>(scale.factor);
  return options;
}

std::vector<Region> RegionsOf(const InkLayoutRegion* regions, int32_t regionCount, const InkLayoutLine* lines,
                              int32_t lineCount) {
  std::vector<Region> out;
  if (regions == nullptr || regionCount <= 0) return out;
  // Without a line array, text regions keep their boxes but get no lines.
  if (lines == nullptr) lineCount = 0;
  out.reserve(static_cast<size_t>(regionCount));
  for (int32_t i = 0; i < regionCount; ++i) {
    const InkLayoutRegion& from = regions[i];
    Region r;
    switch (from.kind) {
      case INKLAYOUT_REGION_TEXT:
        r.kind = RegionKind::Text;
        break;
      case INKLAYOUT_REGION_FIGURE:
        r.kind = RegionKind::Figure;
        break;
      case INKLAYOUT_REGION_SEPARATOR:
        r.kind = RegionKind::Separator;
        break;
      default:
        r.kind = RegionKind::Noise;
    }
    r.box = Rect{from.box.left, from.box.top, from.box.right, from.box.bottom};
    // -1 marks a region outside the reading order, which covers all that is not text.
    r.order = r.kind == RegionKind::Text && from.order >= 0 ? from.order : -1;
    // 64-bit sums: a hostile count must not wrap into the array.
    const int64_t first = from.firstLine, end = int64_t{from.firstLine} + from.lineCount;
    if (r.kind == RegionKind::Text && first >= 0 && from.lineCount >= 0 && end <= lineCount) {
      for (int64_t k = first; k < end; ++k) {
        const InkLayoutLine& l = lines[k];
        r.lines.push_back(TextLine{Rect{l.box.left, l.box.top, l.box.right, l.box.bottom}, l.height});
      }
    }
    out.push_back(std::move(r));
  }
  // The formats write regions in this order, so the reading order must be the array's.
  std::stable_sort(out.begin(), out.end(), [](const Region& a, const Region& b) {
    // Unordered regions sort last and keep their relative order: 1, -1, 0 becomes 0, 1, -1.
    return (a.order < 0 ? INT_MAX : a.order) < (b.order < 0 ? INT_MAX : b.order);
  });
  return out;
}

void AnalyzeStructure(const ScaleRequest& scale, const DecodedPage& decoded, InkLayoutContext* context, PageResult& r) {
  r.analysis = Analysis::Structure;
  const InkLayoutStructureOptions chosen = StructureOptions(scale, decoded.resolution);
  InkLayoutStructure* result = nullptr;
  r.code = inklayout_structure_analyze(context, decoded.page.rows.data(), decoded.page.width, decoded.page.height,
                                       &chosen, &result);
  // On failure only the code and reason are set here; regions, count and factor stay as the caller
  // passed them.
  if (r.code != INKLAYOUT_OK || result == nullptr) {
    r.scale.reason =
        r.code == INKLAYOUT_NO_MEMORY ? "structure analysis ran out of memory" : "structure analysis failed";
    inklayout_structure_free(result);
    return;
  }
  r.regions = RegionsOf(inklayout_structure_regions(result), inklayout_structure_region_count(result),
                        inklayout_structure_lines(result), inklayout_structure_line_count(result));
  r.found = static_cast<int32_t>(r.regions.size());
  r.scale.factor = inklayout_structure_scale(result);
  r.scale.reason = inklayout_structure_scale_reason(result);
  inklayout_structure_free(result);
}

}  // namespace inklayout_tool
