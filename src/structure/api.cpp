// The exported structure calls: a result object owned by the caller, with flat arrays.
//
// What is checked: `result`, `rows`, the page size and every option field. What is not: the
// row pointers themselves and the bytes they point to, which are the caller's to get right, as
// in the classic calls. No exception leaves a call; a failed allocation anywhere is reported as
// INKLAYOUT_NO_MEMORY with nothing allocated left behind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "api/context.h"
#include "inklayout/inklayout.h"
#include "platform/memory.h"
#include "structure/allocator.h"
#include "structure/reduce.h"
#include "structure/structure.h"

namespace {

using inklayout::structure::HeapVector;

}  // namespace

// The result copies the page into arrays of its own, so that its lifetime and its memory are
// one object's and every allocation goes through the library's heap.
struct InkLayoutStructure {
  float scale = 1.0f;
  HeapVector<char> scaleReason;  // NUL-terminated
  HeapVector<InkLayoutRegion> regions;
  HeapVector<InkLayoutLine> lines;
};

namespace {

bool OptionsUsable(const InkLayoutStructureOptions& options) {
  // NaN fails both comparisons.
  if (!(options.scale >= 0.0f && options.scale <= 1.0f)) return false;
  if (options.resolution < 0) return false;
  if (options.forceResolution != 0 && options.forceResolution != 1) return false;
  // Trusting a resolution needs one to trust.
  if (options.forceResolution == 1 && options.resolution == 0) return false;
  for (int32_t reserved : options.reserved)
    if (reserved != 0) return false;
  return true;
}

LayoutRect ToRect(const inklayout::structure::Box& box) { return LayoutRect{box.left, box.top, box.right, box.bottom}; }

void CopyPage(const inklayout::structure::Page& page, InkLayoutStructure& out) {
  out.scale = page.scale;
  out.scaleReason.assign(page.scaleReason.begin(), page.scaleReason.end());
  out.scaleReason.push_back('\0');
  out.regions.reserve(page.regions.size());
  for (const inklayout::structure::Region& r : page.regions)
    out.regions.push_back(InkLayoutRegion{ToRect(r.box), r.kind, r.firstLine, r.lineCount, r.order});
  out.lines.reserve(page.lines.size());
  for (const inklayout::structure::Line& l : page.lines)
    out.lines.push_back(InkLayoutLine{ToRect(l.box), l.region, l.height});
}

// The analysis's options: the caller's, with the context's rules, scratch and stage callback (the
// defaults and an arena of the call's own without one).
inklayout::structure::Options OptionsFor(const InkLayoutStructureOptions& options, InkLayoutContext* context) {
  inklayout::structure::Options chosen;
  if (context != nullptr) {
    chosen.rules = context->rules;
    chosen.scratch = &context->scratch;
    chosen.stageCallback = context->stageCallback;
    chosen.stageUser = context->stageUser;
  }
  chosen.scale = options.scale;
  chosen.resolution = options.resolution;
  chosen.forceResolution = options.forceResolution != 0;
  return chosen;
}

int32_t Analyze(const uint8_t* const* rows, int32_t width, int32_t height, const InkLayoutStructureOptions& options,
                InkLayoutContext* context, InkLayoutStructure& out) {
  const inklayout::structure::Options chosen = OptionsFor(options, context);
  inklayout::structure::Page page;
  const int32_t code = inklayout::structure::AnalyzeStructure(rows, width, height, chosen, page);
  if (code != INKLAYOUT_OK) return code;
  CopyPage(page, out);
  return INKLAYOUT_OK;
}

}  // namespace

extern "C" {

// Of the context its rules are read and its scratch arena used: the structure analysis always runs
// on a size bound of its own, so a context's bound, like the process-wide one, is left as it was.
int32_t INKLAYOUT_CALL inklayout_structure_analyze(InkLayoutContext* context, const uint8_t* const* rows,
                                                   int32_t width, int32_t height,
                                                   const InkLayoutStructureOptions* options,
                                                   InkLayoutStructure** result) {
  if (result == nullptr) return INKLAYOUT_BAD_ARGUMENT;
  *result = nullptr;
  if (rows == nullptr || width <= 0 || height <= 0) return INKLAYOUT_BAD_ARGUMENT;
  const InkLayoutStructureOptions defaults{};
  if (options == nullptr) options = &defaults;
  if (!OptionsUsable(*options)) return INKLAYOUT_BAD_ARGUMENT;

  void* block = inklayout::AllocateBytes(sizeof(InkLayoutStructure));
  if (block == nullptr) return INKLAYOUT_NO_MEMORY;
  InkLayoutStructure* made = new (block) InkLayoutStructure;
  int32_t code = INKLAYOUT_NO_MEMORY;
  try {
    code = Analyze(rows, width, height, *options, context, *made);
  } catch (...) {
    // bad_alloc, or length_error for a size no container can hold: memory either way.
    code = INKLAYOUT_NO_MEMORY;
  }
  if (code != INKLAYOUT_OK) {
    inklayout_structure_free(made);
    return code;
  }
  *result = made;
  return INKLAYOUT_OK;
}

int32_t INKLAYOUT_CALL inklayout_structure_working_scale(InkLayoutContext* context, const uint8_t* const* rows,
                                                         int32_t width, int32_t height,
                                                         const InkLayoutStructureOptions* options, float* scale,
                                                         char* reason, int32_t reasonSize) {
  if (scale == nullptr || reasonSize < 0 || (reason == nullptr && reasonSize > 0)) return INKLAYOUT_BAD_ARGUMENT;
  if (rows == nullptr || width <= 0 || height <= 0) return INKLAYOUT_BAD_ARGUMENT;
  const InkLayoutStructureOptions defaults{};
  if (options == nullptr) options = &defaults;
  if (!OptionsUsable(*options)) return INKLAYOUT_BAD_ARGUMENT;
  try {
    const inklayout::structure::Options chosen = OptionsFor(*options, context);
    float factor = 1.0f;
    std::string why;
    const int32_t code = inklayout::structure::WorkingScale(rows, width, height, chosen, factor, why);
    if (code != INKLAYOUT_OK) return code;
    *scale = factor;
    if (reasonSize > 0) {
      const size_t kept = std::min(why.size(), static_cast<size_t>(reasonSize) - 1);
      std::memcpy(reason, why.data(), kept);
      reason[kept] = '\0';
    }
  } catch (...) {
    return INKLAYOUT_NO_MEMORY;
  }
  return INKLAYOUT_OK;
}

int32_t INKLAYOUT_CALL inklayout_structure_reduce(const uint8_t* const* rows, int32_t width, int32_t height,
                                                  int32_t levels, uint8_t* out, int32_t outStride,
                                                  int32_t* reducedWidth, int32_t* reducedHeight) {
  if (rows == nullptr || width <= 0 || height <= 0 || levels < 0 || levels > 16) return INKLAYOUT_BAD_ARGUMENT;
  if (reducedWidth == nullptr || reducedHeight == nullptr) return INKLAYOUT_BAD_ARGUMENT;
  int32_t w = width, h = height;
  for (int32_t k = 0; k < levels; ++k) {
    w = static_cast<int32_t>((int64_t{w} + 1) / 2);
    h = static_cast<int32_t>((int64_t{h} + 1) / 2);
  }
  if (out != nullptr && outStride < (w + 7) / 8) return INKLAYOUT_BAD_ARGUMENT;
  *reducedWidth = w;
  *reducedHeight = h;
  if (out == nullptr) return INKLAYOUT_OK;
  const int32_t stride = static_cast<int32_t>((int64_t{width} + 7) / 8);
  if (levels == 0) {
    // The page itself, its padding bits cleared.
    const uint8_t lastMask = width % 8 == 0 ? 0xFF : static_cast<uint8_t>(0xFF00u >> (width % 8));
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = out + static_cast<size_t>(y) * static_cast<size_t>(outStride);
      std::memcpy(row, rows[y], static_cast<size_t>(stride));
      row[stride - 1] &= lastMask;
    }
    return INKLAYOUT_OK;
  }
  inklayout::structure::Bitmap reduced;
  if (!inklayout::structure::ReduceByFactor(rows, width, height, 1.0 / (1 << levels), reduced))
    return INKLAYOUT_NO_MEMORY;
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(outStride), reduced.rows[y],
                static_cast<size_t>(reduced.stride));
  return INKLAYOUT_OK;
}

void INKLAYOUT_CALL inklayout_structure_free(InkLayoutStructure* result) {
  if (result == nullptr) return;
  result->~InkLayoutStructure();
  inklayout::FreeBytes(result);
}

int32_t INKLAYOUT_CALL inklayout_structure_region_count(const InkLayoutStructure* result) {
  return result == nullptr ? 0 : static_cast<int32_t>(result->regions.size());
}

const InkLayoutRegion* INKLAYOUT_CALL inklayout_structure_regions(const InkLayoutStructure* result) {
  return result == nullptr || result->regions.empty() ? nullptr : result->regions.data();
}

int32_t INKLAYOUT_CALL inklayout_structure_line_count(const InkLayoutStructure* result) {
  return result == nullptr ? 0 : static_cast<int32_t>(result->lines.size());
}

const InkLayoutLine* INKLAYOUT_CALL inklayout_structure_lines(const InkLayoutStructure* result) {
  return result == nullptr || result->lines.empty() ? nullptr : result->lines.data();
}

float INKLAYOUT_CALL inklayout_structure_scale(const InkLayoutStructure* result) {
  return result == nullptr ? 0.0f : result->scale;
}

const char* INKLAYOUT_CALL inklayout_structure_scale_reason(const InkLayoutStructure* result) {
  return result == nullptr ? "" : result->scaleReason.data();
}

int32_t INKLAYOUT_CALL inklayout_context_set_stage_callback(InkLayoutContext* context, InkLayoutStageCallback callback,
                                                            void* user) {
  if (context == nullptr) return INKLAYOUT_BAD_ARGUMENT;
  context->stageCallback = callback;
  context->stageUser = callback != nullptr ? user : nullptr;
  return INKLAYOUT_OK;
}

int32_t INKLAYOUT_CALL inklayout_rule_count(void) { return inklayout::structure::kRuleCount; }

const char* INKLAYOUT_CALL inklayout_rule_name(int32_t index) {
  if (index < 0 || index >= inklayout::structure::kRuleCount) return nullptr;
  return inklayout::structure::kRuleTable[index].name;
}

int32_t INKLAYOUT_CALL inklayout_context_rule(const InkLayoutContext* context, const char* name, double* value) {
  const inklayout::structure::RuleRow* row = inklayout::structure::FindRule(name);
  if (row == nullptr || value == nullptr) return INKLAYOUT_BAD_ARGUMENT;
  *value = context != nullptr ? context->rules.*(row->field) : row->value;
  return INKLAYOUT_OK;
}

int32_t INKLAYOUT_CALL inklayout_context_set_rule(InkLayoutContext* context, const char* name, double value) {
  const inklayout::structure::RuleRow* row = inklayout::structure::FindRule(name);
  if (context == nullptr || row == nullptr || !std::isfinite(value)) return INKLAYOUT_BAD_ARGUMENT;
  context->rules.*(row->field) = value;
  return INKLAYOUT_OK;
}

}  // extern "C"
