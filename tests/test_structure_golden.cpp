// Golden page structure of every shared sample, development and training page and of the bundled
// pages: each region (kind, reading order, box, lines) and each line (box, height), written as
// text and compared with the committed report, so that a refactoring shows at once which page
// changed and how. To re-bless after a change that is meant to alter results:
//   INKLAYOUT_BLESS=1 ./build/bin/inklayout_structure_golden
// A set of pages that is missing fails: a golden test that compares nothing guards nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inklayout/inklayout.h"
#include "pbm.h"

namespace {

std::vector<std::string> PagesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pbm") == 0) names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void Report(const std::string& name, const inklayout_tool::PackedPage& page, std::ostream& out) {
  InkLayoutStructureOptions options{};
  InkLayoutStructure* result = nullptr;
  const int32_t code =
      inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, &options, &result);
  out << "page " << name << " " << page.width << "x" << page.height << " code " << code;
  if (code != INKLAYOUT_OK) {
    out << "\n";
    return;
  }
  out << " scale " << inklayout_structure_scale(result) << " (" << inklayout_structure_scale_reason(result) << ")\n";
  const InkLayoutRegion* regions = inklayout_structure_regions(result);
  const InkLayoutLine* lines = inklayout_structure_lines(result);
  for (int32_t i = 0; i < inklayout_structure_region_count(result); ++i) {
    const InkLayoutRegion& r = regions[i];
    out << "R" << i << " kind " << r.kind << " order " << r.order << " " << r.box.left << "," << r.box.top << ","
        << r.box.right << "," << r.box.bottom << " lines " << r.firstLine << "+" << r.lineCount << "\n";
    for (int32_t j = r.firstLine; j < r.firstLine + r.lineCount; ++j) {
      const InkLayoutLine& l = lines[j];
      out << "  " << l.box.left << "," << l.box.top << "," << l.box.right << "," << l.box.bottom << " h " << l.height
          << (l.region != i ? " region mismatch" : "") << "\n";
    }
  }
  int32_t listed = 0;
  for (int32_t i = 0; i < inklayout_structure_region_count(result); ++i) listed += regions[i].lineCount;
  if (listed != inklayout_structure_line_count(result)) out << "lines outside regions\n";
  inklayout_structure_free(result);
}

// The report cut into pages: each page's name and its lines, the first one included.
std::vector<std::pair<std::string, std::string>> ByPage(const std::string& report) {
  std::vector<std::pair<std::string, std::string>> pages;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("page ", 0) == 0) pages.emplace_back(line.substr(5, line.find(' ', 5) - 5), std::string());
    if (!pages.empty()) pages.back().second += line + "\n";
  }
  return pages;
}

}  // namespace

TEST(StructureGolden, EveryPage) {
  const std::string shared = INKLAYOUT_SHARED_DIR;
  const std::vector<std::string> sets = {shared + "/samples", shared + "/devset", shared + "/trainset",
                                         INKLAYOUT_BUNDLED_DIR};
  std::ostringstream report;
  for (const std::string& dir : sets) {
    const std::vector<std::string> names = PagesIn(dir);
    ASSERT_FALSE(names.empty()) << "no pages in " << dir;
    for (const std::string& name : names) {
      inklayout_tool::PackedPage page;
      std::string error;
      ASSERT_TRUE(inklayout_tool::ReadPbmFile(dir + "/" + name, page, error)) << name << ": " << error;
      const std::string set = dir.substr(dir.find_last_of('/') + 1);
      Report(set + "/" + name, page, report);
    }
  }
  const std::string goldenPath = std::string(INKLAYOUT_GOLDEN_DIR) + "/structure.txt";
  if (std::getenv("INKLAYOUT_BLESS") != nullptr) {
    std::ofstream(goldenPath) << report.str();
    GTEST_SKIP() << "blessed " << goldenPath;
  }
  std::ifstream in(goldenPath);
  ASSERT_TRUE(in.good()) << goldenPath;
  std::stringstream golden;
  golden << in.rdbuf();
  // Every page that differs is named with its first differing line, so that one run shows the
  // whole effect of a change.
  const std::vector<std::pair<std::string, std::string>> was = ByPage(golden.str()), now = ByPage(report.str());
  ASSERT_EQ(was.size(), now.size()) << "pages in " << goldenPath << " and now";
  int differing = 0;
  for (size_t p = 0; p < now.size(); ++p) {
    ASSERT_EQ(was[p].first, now[p].first) << "page " << p << " of " << goldenPath;
    if (was[p].second == now[p].second) continue;
    std::istringstream a(was[p].second), b(now[p].second);
    std::string lineA, lineB;
    int lineNumber = 0;
    while (true) {
      const bool moreA = static_cast<bool>(std::getline(a, lineA));
      const bool moreB = static_cast<bool>(std::getline(b, lineB));
      if (!moreA && !moreB) break;
      ++lineNumber;
      if (lineA != lineB) break;
      lineA.clear();
      lineB.clear();
    }
    ++differing;
    ADD_FAILURE() << now[p].first << ", its line " << lineNumber << ":\n  golden: " << lineA << "\n  now:    " << lineB;
  }
  EXPECT_EQ(differing, 0) << "pages differ from " << goldenPath;
}
