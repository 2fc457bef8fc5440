// The exported structure calls: a result object owned by the caller, with flat arrays.
#include <new>

#include "inklayout/inklayout.h"
#include "structure/structure.h"

struct InkLayoutStructure {
  inklayout::structure::Page page;
};

extern "C" {

int32_t INKLAYOUT_CALL inklayout_structure_analyze(InkLayoutContext* /*context*/, const uint8_t* const* rows,
                                                   int32_t width, int32_t height,
                                                   const InkLayoutStructureOptions* options,
                                                   InkLayoutStructure** result) {
  if (result == nullptr) return INKLAYOUT_BAD_ARGUMENT;
  *result = nullptr;
  inklayout::structure::Options chosen;
  if (options != nullptr) {
    chosen.scale = options->scale;
    chosen.resolution = options->resolution;
    chosen.forceResolution = options->forceResolution != 0;
  }
  InkLayoutStructure* made = new (std::nothrow) InkLayoutStructure;
  if (made == nullptr) return INKLAYOUT_NO_MEMORY;
  int32_t code = INKLAYOUT_NO_MEMORY;
  try {
    code = inklayout::structure::AnalyzeStructure(rows, width, height, chosen, made->page);
  } catch (const std::bad_alloc&) {
    code = INKLAYOUT_NO_MEMORY;
  }
  if (code != INKLAYOUT_OK) {
    delete made;
    return code;
  }
  *result = made;
  return INKLAYOUT_OK;
}

void INKLAYOUT_CALL inklayout_structure_free(InkLayoutStructure* result) { delete result; }

int32_t INKLAYOUT_CALL inklayout_structure_region_count(const InkLayoutStructure* result) {
  return result == nullptr ? 0 : static_cast<int32_t>(result->page.regions.size());
}

const InkLayoutRegion* INKLAYOUT_CALL inklayout_structure_regions(const InkLayoutStructure* result) {
  if (result == nullptr || result->page.regions.empty()) return nullptr;
  static_assert(sizeof(inklayout::structure::Region) == sizeof(InkLayoutRegion), "same record");
  return reinterpret_cast<const InkLayoutRegion*>(result->page.regions.data());
}

int32_t INKLAYOUT_CALL inklayout_structure_line_count(const InkLayoutStructure* result) {
  return result == nullptr ? 0 : static_cast<int32_t>(result->page.lines.size());
}

const InkLayoutLine* INKLAYOUT_CALL inklayout_structure_lines(const InkLayoutStructure* result) {
  if (result == nullptr || result->page.lines.empty()) return nullptr;
  static_assert(sizeof(inklayout::structure::Line) == sizeof(InkLayoutLine), "same record");
  return reinterpret_cast<const InkLayoutLine*>(result->page.lines.data());
}

float INKLAYOUT_CALL inklayout_structure_scale(const InkLayoutStructure* result) {
  return result == nullptr ? 0.0f : result->page.scale;
}

const char* INKLAYOUT_CALL inklayout_structure_scale_reason(const InkLayoutStructure* result) {
  return result == nullptr ? "" : result->page.scaleReason.c_str();
}

}  // extern "C"
