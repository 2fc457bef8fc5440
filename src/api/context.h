// The analysis context: what carries from one call to the next on it (the classic size bound,
// the structure analysis's scratch memory) and what a caller set on it for the page structure
// (its rules).
#pragma once

#include "engine/doc_analysis.h"
#include "inklayout/inklayout.h"
#include "structure/allocator.h"
#include "structure/rules.h"

struct InkLayoutContext {
  inklayout::SizeBound sizeBound{0};
  inklayout::structure::Rules rules;
  InkLayoutStageCallback stageCallback = nullptr;
  void* stageUser = nullptr;
  // Kept from call to call: a context used for many pages reuses the blocks of the last ones.
  inklayout::structure::ScratchArena scratch;
};
