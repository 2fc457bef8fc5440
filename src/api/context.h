// The analysis context: what carries from one call to the next on it (the classic size bound)
// and what a caller set on it for the page structure (its rules).
#pragma once

#include "engine/doc_analysis.h"
#include "structure/rules.h"

struct InkLayoutContext {
  inklayout::SizeBound sizeBound{0};
  inklayout::structure::Rules rules;
};
