#include "analyze.h"

#include <algorithm>
#include <vector>

#include "formats.h"
#include "rules_file.h"
#include "structure_page.h"

namespace inklayout_tool {

namespace {

// Each stage's boxes as the library hands them over, as the members of a JSON object.
void INKLAYOUT_CALL RecordStage(void* user, const char* stage, const InkLayoutStageItem* items, int32_t count) {
  std::string& json = *static_cast<std::string*>(user);
  json += (json.empty() ? "\n  " : ",\n  ") + JsonString(stage) + ":[";
  for (int32_t i = 0; i < count; ++i) {
    const InkLayoutStageItem& item = items[i];
    json += (i == 0 ? "[" : ",[") + std::to_string(item.box.left) + "," + std::to_string(item.box.top) + "," +
            std::to_string(item.box.right) + "," + std::to_string(item.box.bottom) + "," +
            std::to_string(item.kind) + "," + std::to_string(item.group) + "]";
  }
  json += "]";
}

// The stage document of one page: its stages' boxes as [left, top, right, bottom, kind, group].
std::string StageDocument(const PageResult& r, const std::string& stages) {
  return "{\"image\":" + JsonString(r.image) + ",\"page\":" + std::to_string(int64_t{r.pageIndex} + 1) +
         ",\"width\":" + std::to_string(r.width) + ",\"height\":" + std::to_string(r.height) +
         ",\"stages\":{" + stages + "\n}}\n";
}

// An analysis of `decoded` before the library has run: the page's name, place and size.
Analyzed AnalysisOf(const std::string& path, int pageIndex, const DecodedPage& decoded) {
  Analyzed out;
  out.original = &decoded.page;
  out.result.image = path;
  out.result.pageIndex = pageIndex;
  out.result.width = decoded.page.width;
  out.result.height = decoded.page.height;
  return out;
}

}  // namespace

// Runs the library on one page (reduced first when asked) and maps the rectangles back.
Analyzed Analyze(const Options& options, const std::string& path, int pageIndex, const DecodedPage& decoded,
                 InkLayoutContext* context) {
  Analyzed out = AnalysisOf(path, pageIndex, decoded);
  if (AnalyzesStructure(options)) {
    // The library chooses its own working scale and maps back: no page is reduced here. The
    // structure reads nothing of a context but its rules, so a fresh one carrying the options'
    // rules gives what one kept for the whole batch would.
    const bool dump = !options.stages.empty();
    const bool needsContext = !options.rules.empty() || dump;
    InkLayoutContext* own = context == nullptr && needsContext ? ContextWithRules(options.rules) : nullptr;
    if (context == nullptr && needsContext && own == nullptr) {
      out.result.analysis = Analysis::Structure;
      out.result.code = INKLAYOUT_NO_MEMORY;
      return out;
    }
    InkLayoutContext* used = own != nullptr ? own : context;
    std::string stages;
    if (dump) inklayout_context_set_stage_callback(used, RecordStage, &stages);
    AnalyzeStructure(options.scale, decoded, used, out.result);
    if (dump) {
      inklayout_context_set_stage_callback(used, nullptr, nullptr);
      if (out.result.code == INKLAYOUT_OK) out.stages = StageDocument(out.result, stages);
    }
    inklayout_context_free(own);
    return out;
  }
  PageResult& r = out.result;
  r.mode = options.region ? 0 : options.mode;

  const ScaleChoice choice = ChooseScale(options.scale, decoded);
  r.scale.factor = choice.factor;
  r.scale.reason = choice.reason;
  const PackedPage* page = &decoded.page;
  if (choice.factor < 1.0) {
    if (ReducePage(decoded.page, choice.factor, out.reduced)) {
      page = &out.reduced;
    } else {
      r.scale.factor = 1.0;
      r.scale.reason = "reduction failed; analysed at full size";
    }
  }
  const double factor = r.scale.factor;

  if (options.region) {
    r.analysis = Analysis::Region;
    std::vector<LayoutRect> lines(INKLAYOUT_MAX_LINES);
    r.rowProfile.assign(static_cast<size_t>(page->height), 0.0f);
    r.columnProfile.assign(static_cast<size_t>(page->width), 0.0f);
    int32_t horizontalCount = 0, verticalCount = 0, componentCount = 0;
    const RegionImage image{page->width, page->height, page->rows.data()};
    r.code =
        inklayout_analysis_one_region(context, &image, nullptr, &horizontalCount, lines.data(), &verticalCount, nullptr,
                                      &componentCount, r.rowProfile.data(), r.columnProfile.data(), nullptr, nullptr);
    // The line table: every rectangle written before the first untouched slot.
    for (const LayoutRect& l : lines) {
      if (l.right <= l.left || l.bottom <= l.top) break;
      r.blocks.push_back(MapBack(Block{l.left, l.top, l.right, l.bottom, false}, factor, r.width, r.height));
    }
    r.found = static_cast<int32_t>(r.blocks.size());
    // The peaks that block assembly used, found by the library's own rule.
    const int32_t peakCount = inklayout_profile_peaks(r.rowProfile.data(), page->height, nullptr, 0);
    r.rowPeaks.assign(static_cast<size_t>(peakCount), 0);
    inklayout_profile_peaks(r.rowProfile.data(), page->height, r.rowPeaks.data(), peakCount);
    return out;
  }

  // Every block found, not only the 250 of the classic array.
  std::vector<BlockRect> results(INKLAYOUT_MAX_BLOCKS);
  LayoutRect region{0, 0, page->width, page->height};
  if (options.haveRegion) region = ScaleRegion(options.regionRect, factor);
  LayoutRequest request{};
  request.width = page->width;
  request.height = page->height;
  request.rows = page->rows.data();
  request.region = &region;
  request.results = results.data();
  request.mode = options.mode;
  // A null context analyses with the process-wide bound, as AutoLayout does; running out of
  // memory comes back as INKLAYOUT_NO_MEMORY in r.code instead of as an empty page.
  r.code = inklayout_auto_layout_all(context, &request, INKLAYOUT_MAX_BLOCKS);
  r.found = request.foundCount;
  const int32_t written = r.code == INKLAYOUT_OK ? std::min(request.foundCount, INKLAYOUT_MAX_BLOCKS) : 0;
  for (int32_t i = 0; i < written; ++i) {
    const BlockRect& b = results[i];
    r.blocks.push_back(MapBack(Block{b.left, b.top, b.right, b.bottom, b.tall != 0}, factor, r.width, r.height));
  }
  return out;
}

}  // namespace inklayout_tool
