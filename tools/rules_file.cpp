#include "rules_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace inklayout_tool {
namespace {

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool KnownRule(const std::string& name) {
  double value = 0.0;
  return inklayout_context_rule(nullptr, name.c_str(), &value) == INKLAYOUT_OK;
}

// The whole text as one finite number, or false.
bool ParseFinite(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(value);
}

// The shortest decimal that reads back as the same double (whole numbers without an exponent).
std::string ShortestDecimal(double value) {
  char text[64];
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// One line without its line feed; false at the end of the file (or on an error).
bool ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  int c;
  while ((c = std::getc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  return c == '\n' || !line.empty();
}

}  // namespace

bool ReadRulesFile(const std::string& path, std::vector<RuleSetting>& settings, std::string& error) {
  struct stat info;
  // A directory opens as a stream that reads nothing; said as what it is. (stdio, not fstream:
  // the streams' locale machinery costs every run of the tool its relocations.)
  std::FILE* file = nullptr;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    errno = EISDIR;
  } else {
    file = std::fopen(path.c_str(), "rb");
  }
  if (file == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  bool ok = true;
  for (int number = 1; ok && ReadLine(file, line); ++number) {
    const std::string where = path + ":" + std::to_string(number) + ": ";
    const std::string text = Trimmed(line.substr(0, line.find('#')));
    if (text.empty()) continue;
    const size_t equals = text.find('=');
    RuleSetting setting;
    const std::string value = equals == std::string::npos ? "" : Trimmed(text.substr(equals + 1));
    if (equals != std::string::npos) setting.name = Trimmed(text.substr(0, equals));
    if (equals == std::string::npos) {
      error = where + "expected name = value, not " + text;
      ok = false;
    } else if (!KnownRule(setting.name)) {
      error = where + "unknown rule '" + setting.name + "' (see --list-rules)";
      ok = false;
    } else if (!ParseFinite(value, setting.value)) {
      error = where + setting.name + " needs a finite number, not '" + value + "'";
      ok = false;
    } else {
      settings.push_back(setting);
    }
  }
  if (ok && std::ferror(file)) {
    error = path + ": " + std::strerror(errno);
    ok = false;
  }
  std::fclose(file);
  return ok;
}

std::string DefaultRulesText() {
  std::string text;
  for (int32_t i = 0; i < inklayout_rule_count(); ++i) {
    const char* name = inklayout_rule_name(i);
    double value = 0.0;
    if (name == nullptr || inklayout_context_rule(nullptr, name, &value) != INKLAYOUT_OK) continue;
    text += std::string(name) + " = " + ShortestDecimal(value) + "\n";
  }
  return text;
}

InkLayoutContext* ContextWithRules(const std::vector<RuleSetting>& settings) {
  InkLayoutContext* context = inklayout_context_new();
  if (context == nullptr) return nullptr;
  // Each setting was checked when it was read, so none is refused here.
  for (const RuleSetting& setting : settings) inklayout_context_set_rule(context, setting.name.c_str(), setting.value);
  return context;
}

}  // namespace inklayout_tool
