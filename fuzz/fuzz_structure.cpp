// The page structure on fuzzed pages and options (chosen, forced and odd scales, resolution
// hints true and false): the call succeeds or says why, and every result keeps its promises.
#include <cmath>
#include <cstdlib>

#include "fuzz_input.h"

namespace {

bool Inside(const LayoutRect& r, int32_t width, int32_t height) {
  return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left < r.right && r.top < r.bottom;
}

bool Holds(const LayoutRect& outer, const LayoutRect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  FreshContext fresh;
  const inklayout_tool::PackedPage page = BuildFuzzPage(in, 800);
  InkLayoutStructureOptions options{};
  const float scales[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.7f, 0.33f, 1e-6f, 1.5f, -1.0f, NAN};
  options.scale = scales[in.Range(0, 9)];
  const int32_t resolutions[] = {0, 1, 72, 96, 150, 300, 600, 1200, -5, INT32_MAX};
  options.resolution = resolutions[in.Range(0, 9)];
  options.forceResolution = in.Range(0, 2);
  const bool valid = options.scale == 0.0f || (options.scale > 0.0f && options.scale <= 1.0f);

  InkLayoutStructure* result = nullptr;
  const int32_t code = inklayout_structure_analyze(in.Range(0, 1) ? fresh.context : nullptr, page.rows.data(),
                                                   page.width, page.height, &options, &result);
  if (code != INKLAYOUT_OK) {
    if (result != nullptr || (code != INKLAYOUT_BAD_ARGUMENT && code != INKLAYOUT_NO_MEMORY)) std::abort();
    const bool usable = valid && options.resolution >= 0 && options.forceResolution <= 1 &&
                        !(options.forceResolution == 1 && options.resolution == 0);
    if (code == INKLAYOUT_BAD_ARGUMENT && usable) std::abort();
    return 0;
  }
  if (result == nullptr) std::abort();
  const int32_t regionCount = inklayout_structure_region_count(result);
  const int32_t lineCount = inklayout_structure_line_count(result);
  const InkLayoutRegion* regions = inklayout_structure_regions(result);
  const InkLayoutLine* lines = inklayout_structure_lines(result);
  const float scale = inklayout_structure_scale(result);
  if (regionCount < 0 || lineCount < 0 || !(scale > 0.0f && scale <= 1.0f) ||
      inklayout_structure_scale_reason(result) == nullptr)
    std::abort();
  int32_t linesClaimed = 0, order = 0;
  for (int32_t i = 0; i < regionCount; ++i) {
    const InkLayoutRegion& r = regions[i];
    if (!Inside(r.box, page.width, page.height) || r.kind < INKLAYOUT_REGION_TEXT || r.kind > INKLAYOUT_REGION_NOISE)
      std::abort();
    // Text first, numbered in reading order; then non-text without lines.
    if (r.kind == INKLAYOUT_REGION_TEXT ? r.order != order++ : (r.order != -1 || r.lineCount != 0)) std::abort();
    // A text region's lines follow the previous one's; a non-text region has none to place.
    if (r.lineCount < 0 || (r.lineCount > 0 && (r.firstLine != linesClaimed || r.firstLine + r.lineCount > lineCount)))
      std::abort();
    for (int32_t j = r.firstLine; j < r.firstLine + r.lineCount; ++j)
      if (lines[j].region != i || !Holds(r.box, lines[j].box) || lines[j].height <= 0) std::abort();
    linesClaimed += r.kind == INKLAYOUT_REGION_TEXT ? r.lineCount : 0;
  }
  if (linesClaimed != lineCount) std::abort();
  for (int32_t j = 0; j < lineCount; ++j)
    if (!Inside(lines[j].box, page.width, page.height)) std::abort();
  inklayout_structure_free(result);
  return 0;
}
