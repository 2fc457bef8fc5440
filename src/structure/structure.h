// The page structure: whole text lines, text regions, non-text regions and reading order,
// built on the classic analysis run at a working scale chosen from the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inklayout/inklayout.h"
#include "structure/allocator.h"
#include "structure/rules.h"

namespace inklayout {
namespace structure {

struct Box {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

struct Line {
  Box box;
  int32_t region = -1;
  int32_t height = 0;
};

struct Region {
  Box box;
  int32_t kind = INKLAYOUT_REGION_TEXT;
  int32_t firstLine = 0;
  int32_t lineCount = 0;
  int32_t order = -1;
};

struct Options {
  float scale = 0.0f;  // 0: choose from the page
  int32_t resolution = 0;
  bool forceResolution = false;
  Rules rules;
  // Where the analysis keeps its scratch (a context's, kept from call to call); null: an arena
  // of the call's own.
  ScratchArena* scratch = nullptr;
  // Handed each stage's result as it ends, when set (for debugging).
  InkLayoutStageCallback stageCallback = nullptr;
  void* stageUser = nullptr;
};

// Everything a caller gets back, in page pixels; regions and lines as the public header orders
// them (text regions in reading order first, each one's lines contiguous and in order).
struct Page {
  float scale = 1.0f;
  std::string scaleReason;
  std::vector<Region> regions;
  std::vector<Line> lines;
};

// The working scale AnalyzeStructure chooses for the page, and why; the page is measured as it
// would be there, and nothing more is done. INKLAYOUT_OK, INKLAYOUT_NO_MEMORY or
// INKLAYOUT_BAD_ARGUMENT.
int32_t WorkingScale(const uint8_t* const* rows, int32_t width, int32_t height, const Options& options, float& scale,
                     std::string& reason);

// INKLAYOUT_OK, INKLAYOUT_NO_MEMORY or INKLAYOUT_BAD_ARGUMENT.
int32_t AnalyzeStructure(const uint8_t* const* rows, int32_t width, int32_t height, const Options& options, Page& page);

}  // namespace structure
}  // namespace inklayout
