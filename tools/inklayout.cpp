// inklayout: runs the layout analysis on PBM pages and prints the blocks as JSON.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inklayout/inklayout.h"
#include "pbm.h"

namespace {

const char* kUsage =
    "usage: inklayout [analyze] [--mode N] [--region L,T,R,B] IMAGE.pbm...\n"
    "\n"
    "Analyses the layout of each 1-bit PBM page and prints one JSON object per page:\n"
    "the block rectangles (right and bottom exclusive) with their tall flags.\n"
    "\n"
    "  --mode N            analysis mode: 0 general (default), 4 merged components\n"
    "  --region L,T,R,B    analyse only this rectangle of the page\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 all pages analysed, 1 some file could not be read, 2 bad usage.\n";

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
      out += escaped;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

bool ParseInt(const char* text, int32_t& value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

bool ParseRegion(const char* text, LayoutRect& region) {
  long v[4];
  char tail;
  if (std::sscanf(text, "%ld,%ld,%ld,%ld%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
  for (long x : v) {
    if (x < INT32_MIN || x > INT32_MAX) return false;
  }
  region = LayoutRect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]),
                      static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3])};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t mode = 0;
  bool haveRegion = false;
  LayoutRect region{0, 0, 0, 0};
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("inklayout %s\n", inklayout_version_string());
      return 0;
    } else if (arg == "analyze" && files.empty()) {
      continue;
    } else if (arg == "--mode" && i + 1 < argc) {
      if (!ParseInt(argv[++i], mode)) {
        std::fprintf(stderr, "inklayout: --mode needs a whole number\n");
        return 2;
      }
    } else if (arg == "--region" && i + 1 < argc) {
      if (!ParseRegion(argv[++i], region)) {
        std::fprintf(stderr, "inklayout: --region needs L,T,R,B\n");
        return 2;
      }
      haveRegion = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "inklayout: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  int status = 0;
  for (const std::string& path : files) {
    inklayout_tool::PackedPage page;
    std::string error;
    if (!inklayout_tool::ReadPbmFile(path, page, error)) {
      std::fprintf(stderr, "inklayout: %s: %s\n", path.c_str(), error.c_str());
      status = 1;
      continue;
    }
    const LayoutRect whole{0, 0, page.width, page.height};
    std::vector<BlockRect> results(INKLAYOUT_MAX_RESULTS);
    LayoutRequest request{};
    request.width = page.width;
    request.height = page.height;
    request.rows = page.rows.data();
    request.region = haveRegion ? &region : &whole;
    request.results = results.data();
    request.mode = mode;
    const int32_t code = AutoLayout(&request);
    const int32_t written = code == INKLAYOUT_OK
                                ? (request.foundCount < INKLAYOUT_MAX_RESULTS ? request.foundCount
                                                                              : INKLAYOUT_MAX_RESULTS)
                                : 0;
    std::string json = "{\"image\":" + JsonString(path) + ",\"width\":" + std::to_string(page.width) +
                       ",\"height\":" + std::to_string(page.height) + ",\"mode\":" +
                       std::to_string(mode) + ",\"found\":" + std::to_string(request.foundCount) +
                       ",\"blocks\":[";
    for (int32_t i = 0; i < written; ++i) {
      const BlockRect& b = results[i];
      if (i > 0) json += ",";
      json += "{\"left\":" + std::to_string(b.left) + ",\"top\":" + std::to_string(b.top) +
              ",\"right\":" + std::to_string(b.right) + ",\"bottom\":" + std::to_string(b.bottom) +
              ",\"tall\":" + std::to_string(b.tall) + "}";
    }
    json += "]}";
    std::puts(json.c_str());
  }
  return status;
}
