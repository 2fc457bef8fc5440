// The exported functions. Each call builds one engine on its own stack, runs the driver,
// copies the results into the caller's memory and destroys the engine.
#include <algorithm>
#include <cstring>
#include <new>

#include "api/context.h"
#include "engine/doc_analysis.h"
#include "inklayout/inklayout.h"
#include "statistics/peaks.h"

namespace inklayout {
namespace {

// Height over width in double precision, strictly above 2: a positive height over a zero width
// is +infinity (tall), and 0 / 0 is no number (not tall).
uint8_t IsTall(const TextBlock& block) {
  const double height = static_cast<double>(int64_t{block.bottom} - block.top);
  const double width = static_cast<double>(int64_t{block.right} - block.left);
  if (width == 0.0) return height > 0.0 ? 1 : 0;
  return height / width > 2.0 ? 1 : 0;
}

void WriteRect(LayoutRect* out, const TextBlock& block) {
  out->left = block.left;
  out->top = block.top;
  out->right = block.right;
  out->bottom = block.bottom;
}

// What a call reports when the analysis ran out of memory: the classic calls keep their codes
// (nothing found), the context calls say so.
enum class OnNoMemory { ReportNothingFound, ReportNoMemory };

// Runs AutoLayout's analysis and writes up to `capacity` records into `results`.
int32_t RunAutoLayout(SizeBound& bound, LayoutRequest* request, int32_t capacity, OnNoMemory onNoMemory) {
  if (request == nullptr) return INKLAYOUT_NO_BLOCK;
  // An unusable request is turned away before any stage runs, so it leaves the bound alone.
  if (request->rows == nullptr || request->region == nullptr || request->width <= 0 || request->height <= 0) {
    request->foundCount = 0;
    return INKLAYOUT_NO_BLOCK;
  }

  CDocAnalysis engine(bound);
  engine.mode = request->mode;
  const LayoutRect& region = *request->region;
  engine.AnalyzePage(request->rows, Rect{region.left, region.top, region.right, region.bottom}, request->width,
                     request->height);

  request->foundCount = engine.blockCount;
  if (engine.allocationFailed && onNoMemory == OnNoMemory::ReportNoMemory) return INKLAYOUT_NO_MEMORY;
  if (engine.blockCount == 0) return INKLAYOUT_NO_BLOCK;

  if (request->results != nullptr) {
    const int32_t written = std::min(engine.blockCount, std::max(capacity, 0));
    for (int32_t i = 0; i < written; ++i) {
      BlockRect& out = request->results[i];
      const TextBlock& block = engine.blocks[i];
      // Field by field: the record's padding bytes are the caller's.
      out.left = block.left;
      out.top = block.top;
      out.right = block.right;
      out.bottom = block.bottom;
      out.tall = IsTall(block);
    }
  }
  engine.ReleaseResults();
  return INKLAYOUT_OK;
}

void CopyProfile(float* out, const float* profile, int32_t length) {
  if (out == nullptr) return;
  if (profile != nullptr) {
    std::memcpy(out, profile, sizeof(float) * static_cast<size_t>(length));
  } else {
    // No component, so no profile was built: a profile over no component is all zeros.
    std::fill(out, out + length, 0.0f);
  }
}

int32_t RunAnalysisOneRegion(SizeBound& bound, const RegionImage* image, LayoutRect* horizontalLines,
                             int32_t* horizontalCount, LayoutRect* verticalLines, int32_t* verticalCount,
                             LayoutRect* lineComponents, int32_t* componentCount, float* rowProfile,
                             float* columnProfile, uint8_t* lineFlags, int32_t* lineValues, OnNoMemory onNoMemory) {
  if (image == nullptr || image->rows == nullptr || image->width <= 0 || image->height <= 0) {
    if (horizontalCount != nullptr) *horizontalCount = 0;
    if (verticalCount != nullptr) *verticalCount = 0;
    if (componentCount != nullptr) *componentCount = 0;
    return INKLAYOUT_REGION_DONE;
  }

  // No mode is passed in: the region is analysed on the general path.
  CDocAnalysis engine(bound);
  engine.mode = INKLAYOUT_MODE_GENERAL;
  engine.AnalyzePage(image->rows, Rect{0, 0, image->width, image->height}, image->width, image->height);

  const int32_t firstGroup = engine.vertical ? engine.verticalLineCount : engine.horizontalLineCount;
  if (horizontalCount != nullptr) *horizontalCount = engine.horizontalLineCount;
  if (verticalCount != nullptr) *verticalCount = engine.verticalLineCount;
  int32_t componentsWritten = 0;

  // Lines of the first group go with their details to the array of their direction, the rest
  // to the other array. The driver leaves the first group empty, so every line lands in
  // verticalLines.
  LayoutRect* firstLines = engine.vertical ? verticalLines : horizontalLines;
  LayoutRect* otherLines = engine.vertical ? horizontalLines : verticalLines;
  for (int32_t i = 0; i < engine.blockCount; ++i) {
    const TextBlock& line = engine.blocks[i];
    if (i < firstGroup) {
      if (firstLines != nullptr) WriteRect(&firstLines[i], line);
      engine.ForEachMember(line, [&](const ConnComp& member) {
        if (lineComponents != nullptr) {
          lineComponents[componentsWritten] = LayoutRect{member.left, member.top, member.right, member.bottom};
        }
        ++componentsWritten;
      });
      if (lineValues != nullptr) lineValues[i] = line.lineValue;
      if (lineFlags != nullptr) lineFlags[i] = line.lineFlag;
    } else if (otherLines != nullptr) {
      WriteRect(&otherLines[i - firstGroup], line);
    }
  }
  if (componentCount != nullptr) *componentCount = componentsWritten;

  CopyProfile(rowProfile, engine.rowProfile.get(), image->height);
  CopyProfile(columnProfile, engine.columnProfile.get(), image->width);
  if (engine.allocationFailed && onNoMemory == OnNoMemory::ReportNoMemory) return INKLAYOUT_NO_MEMORY;
  return INKLAYOUT_REGION_DONE;
}

}  // namespace
}  // namespace inklayout

using inklayout::OnNoMemory;
using inklayout::ProcessSizeBound;

extern "C" {

INKLAYOUT_API int32_t INKLAYOUT_CALL AutoLayout(LayoutRequest* request) {
  return inklayout::RunAutoLayout(ProcessSizeBound(), request, INKLAYOUT_MAX_RESULTS, OnNoMemory::ReportNothingFound);
}

INKLAYOUT_API int32_t INKLAYOUT_CALL AnalysisOneRegion(const RegionImage* image, LayoutRect* horizontalLines,
                                                       int32_t* horizontalCount, LayoutRect* verticalLines,
                                                       int32_t* verticalCount, LayoutRect* lineComponents,
                                                       int32_t* componentCount, float* rowProfile, float* columnProfile,
                                                       uint8_t* lineFlags, int32_t* lineValues) {
  return inklayout::RunAnalysisOneRegion(ProcessSizeBound(), image, horizontalLines, horizontalCount, verticalLines,
                                         verticalCount, lineComponents, componentCount, rowProfile, columnProfile,
                                         lineFlags, lineValues, OnNoMemory::ReportNothingFound);
}

INKLAYOUT_API int32_t INKLAYOUT_CALL AutoDetect(void*) { return 0; }
INKLAYOUT_API int32_t INKLAYOUT_CALL AdjustSkew(void*) { return 0; }

INKLAYOUT_API InkLayoutContext* INKLAYOUT_CALL inklayout_context_new(void) {
  return new (std::nothrow) InkLayoutContext();
}

INKLAYOUT_API void INKLAYOUT_CALL inklayout_context_free(InkLayoutContext* context) { delete context; }

INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_context_size_bound(const InkLayoutContext* context) {
  return context != nullptr ? context->sizeBound.load(std::memory_order_relaxed) : 0;
}

INKLAYOUT_API void INKLAYOUT_CALL inklayout_context_set_size_bound(InkLayoutContext* context, int32_t bound) {
  if (context != nullptr) context->sizeBound.store(bound, std::memory_order_relaxed);
}

INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_auto_layout(InkLayoutContext* context, LayoutRequest* request) {
  return inklayout::RunAutoLayout(context != nullptr ? context->sizeBound : ProcessSizeBound(), request,
                                  INKLAYOUT_MAX_RESULTS, OnNoMemory::ReportNoMemory);
}

INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_auto_layout_all(InkLayoutContext* context, LayoutRequest* request,
                                                               int32_t capacity) {
  return inklayout::RunAutoLayout(context != nullptr ? context->sizeBound : ProcessSizeBound(), request, capacity,
                                  OnNoMemory::ReportNoMemory);
}

INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_analysis_one_region(
    InkLayoutContext* context, const RegionImage* image, LayoutRect* horizontalLines, int32_t* horizontalCount,
    LayoutRect* verticalLines, int32_t* verticalCount, LayoutRect* lineComponents, int32_t* componentCount,
    float* rowProfile, float* columnProfile, uint8_t* lineFlags, int32_t* lineValues) {
  return inklayout::RunAnalysisOneRegion(context != nullptr ? context->sizeBound : ProcessSizeBound(), image,
                                         horizontalLines, horizontalCount, verticalLines, verticalCount, lineComponents,
                                         componentCount, rowProfile, columnProfile, lineFlags, lineValues,
                                         OnNoMemory::ReportNoMemory);
}

INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_profile_peaks(const float* profile, int32_t length, int32_t* peaks,
                                                             int32_t capacity) {
  if (profile == nullptr || length <= 0) return 0;
  int32_t found = 0;
  inklayout::ForEachProfilePeak(profile, length, [&](int32_t peak) {
    if (peaks != nullptr && found < capacity) peaks[found] = peak;
    ++found;
  });
  return found;
}

INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_version_number(void) { return INKLAYOUT_VERSION_NUMBER; }

INKLAYOUT_API const char* INKLAYOUT_CALL inklayout_version_string(void) { return INKLAYOUT_VERSION_STRING; }

}  // extern "C"
