// Golden results of the sample pages: every rectangle, flag and profile bit of AutoLayout in
// modes 0 and 4 and of AnalysisOneRegion, each page on a fresh context, compared with the
// committed report. An optimisation may not change a single bit. To re-bless after a change
// that is meant to alter results: INKLAYOUT_BLESS=1 ./build/bin/inklayout_tests --gtest_filter=Golden.*
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "pbm.h"

namespace {

// Folds the bytes in one at a time, XOR before multiply, wrapping at 64 bits, so the order of the
// bytes counts as much as their values. Floats are hashed by bit pattern: 0.0 and -0.0, equal as
// numbers, give different hashes. Changing either constant changes the hashes on every profile
// line of the golden file.
uint64_t Fnv(const void* data, size_t bytes, uint64_t hash = 1469598103934665603ull) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  return hash;
}

std::string Report(const std::string& name, const inklayout_tool::PackedPage& page) {
  std::ostringstream out;
  out << "page " << name << " " << page.width << "x" << page.height << "\n";
  // The same context goes through mode 0, mode 4 and then the region analysis, so the order of
  // these calls is part of what the report records.
  InkLayoutContext* ctx = inklayout_context_new();
  for (int32_t mode : {0, 4}) {
    std::vector<BlockRect> results(INKLAYOUT_MAX_RESULTS);
    const LayoutRect region{0, 0, page.width, page.height};
    LayoutRequest request{};
    request.width = page.width;
    request.height = page.height;
    request.rows = page.rows.data();
    request.region = &region;
    request.results = results.data();
    request.mode = mode;
    const int32_t code = inklayout_auto_layout(ctx, &request);
    out << "mode " << mode << " code " << code << " found " << request.foundCount << " bound "
        << inklayout_context_size_bound(ctx) << "\n";
    // foundCount is printed as returned but may not index the buffer past its capacity, hence the
    // std::min; after a non-zero code no rectangles are printed at all.
    for (int32_t i = 0; code == 0 && i < std::min(request.foundCount, INKLAYOUT_MAX_RESULTS); ++i) {
      const BlockRect& b = results[i];
      out << " " << b.left << "," << b.top << "," << b.right << "," << b.bottom << (b.tall ? "T" : "") << "\n";
    }
  }
  // The vector starts zeroed, so entries the analysis leaves alone hash as zeros and the hash over
  // the whole buffer stays repeatable.
  std::vector<LayoutRect> lines(INKLAYOUT_MAX_LINES);
  std::vector<float> rows(static_cast<size_t>(page.height)), columns(static_cast<size_t>(page.width));
  int32_t hc = 0, vc = 0, cc = 0;
  const RegionImage image{page.width, page.height, page.rows.data()};
  inklayout_analysis_one_region(ctx, &image, nullptr, &hc, lines.data(), &vc, nullptr, &cc, rows.data(), columns.data(),
                                nullptr, nullptr);
  char hashes[64];
  // Two hashes of 16 digits, a space and the terminator take 34 of the 64 bytes. The factor 4
  // below is the size of a float.
  std::snprintf(hashes, sizeof hashes, "%016llx %016llx",
                static_cast<unsigned long long>(Fnv(rows.data(), rows.size() * 4)),
                static_cast<unsigned long long>(Fnv(columns.data(), columns.size() * 4)));
  out << "region profiles " << hashes << " lines " << Fnv(lines.data(), lines.size() * sizeof(LayoutRect)) << "\n";
  inklayout_context_free(ctx);
  return out.str();
}

}  // namespace

TEST(Golden, SamplePages) {
  // The reports are joined in this order, so the order belongs to the golden file: a name put in
  // the middle shifts every line after it and calls for a new blessing.
  const std::vector<std::string> names = {"01-article-2col-feynman-300dpi",
                                          "02-magazine-figures-ibm-300dpi",
                                          "03-magazine-spread-unlv-8071_093-300dpi",
                                          "04-newspaper-scotsman-1951-300dpi",
                                          "05-book-kant-1784-p17-300dpi",
                                          "06-book-fraktur-1555-colour",
                                          "07-book-poem-line-numbers-150dpi",
                                          "08-table-150dpi",
                                          "09-degraded-print-dibco2011-pr6",
                                          "09-degraded-print-dibco2011-pr6.gt",
                                          "10-form-1099-misc-filled",
                                          "11-form-japanese-tax-150dpi",
                                          "12-businesscard-contoso-avery-smith"};
  std::string report;
  for (const std::string& name : names) {
    inklayout_tool::PackedPage page;
    std::string error;
    const std::string path = std::string(INKLAYOUT_SAMPLES_DIR) + "/" + name + ".pbm";
    // A missing page is a failure, not a skip: a golden test that compares nothing guards nothing.
    ASSERT_TRUE(inklayout_tool::ReadPbmFile(path, page, error)) << path << ": " << error;
    report += Report(name, page);
  }
  const std::string goldenPath = std::string(INKLAYOUT_GOLDEN_DIR) + "/samples.txt";
  // The variable's mere presence counts, even when it is empty. The test then ends as skipped, so
  // a run that rewrote the file is not mistaken for one that compared it.
  if (std::getenv("INKLAYOUT_BLESS") != nullptr) {
    std::ofstream(goldenPath) << report;
    GTEST_SKIP() << "blessed " << goldenPath;
  }
  std::ifstream in(goldenPath);
  ASSERT_TRUE(in.good()) << goldenPath;
  std::stringstream golden;
  golden << in.rdbuf();
  std::istringstream a(golden.str()), b(report);
  std::string lineA, lineB;
  int lineNumber = 0;
  while (true) {
    // Both sides are read before either is tested for its end. When one runs out first its line
    // comes back empty and differs from the other's, as Report writes no blank lines, so missing
    // and extra lines fail too.
    const bool moreA = static_cast<bool>(std::getline(a, lineA));
    const bool moreB = static_cast<bool>(std::getline(b, lineB));
    ++lineNumber;
    if (!moreA && !moreB) break;
    ASSERT_EQ(lineA, lineB) << "first difference at line " << lineNumber << " of " << goldenPath;
  }
}
