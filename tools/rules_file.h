// A table of the page structure's rules read from a file, for evaluation runs: each line sets
// one rule by name (`name = value`), and every structure call of the run carries the table.
#pragma once

#include <string>
#include <vector>

#include "inklayout/inklayout.h"

namespace inklayout_tool {

struct RuleSetting {
  std::string name;
  double value = 0.0;
};

// Reads `name = value` lines; `#` starts a comment, blank lines are skipped, a later line for
// the same name wins. False with "FILE:LINE: reason" (or "FILE: reason" when the file cannot be
// read) for an unknown name, a malformed line or a value that is not a finite number.
bool ReadRulesFile(const std::string& path, std::vector<RuleSetting>& settings, std::string& error);

// Every rule with its default value, one `name = value` line each: a rules file to start from.
std::string DefaultRulesText();

// A fresh context carrying the settings (NULL when memory runs out); the caller frees it.
InkLayoutContext* ContextWithRules(const std::vector<RuleSetting>& settings);

}  // namespace inklayout_tool
