// Page faults and time of the structure call on a context used for many pages: the pages are
// analysed round after round on one context (and on none), and each page's median minor faults
// and microseconds per call are printed, the first round left out.
//
//   structure_faults ROUNDS page.pbm...
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inklayout/inklayout.h"
#include "pbm.h"

namespace {

// The kernel's count is cumulative for the whole process, so one reading means little by itself.
// The caller takes one before and one after a call and subtracts.
long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// Takes its values by copy, so the sort leaves the caller's order alone. An even count gives the
// upper of the two middle values: four values yield index 2, the third smallest. An empty list
// gives zero.
template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? T{} : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: structure_faults ROUNDS page.pbm...\n");
    return 2;
  }
  // At least two rounds, because round 0 is thrown away and the medians need a sample. An argument
  // that is not a number reads as 0 and so becomes 2.
  const int rounds = std::max(2, std::atoi(argv[1]));
  std::vector<inklayout_tool::PackedPage> pages(static_cast<size_t>(argc - 2));
  for (int i = 2; i < argc; ++i) {
    std::string error;
    if (!inklayout_tool::ReadPbmFile(argv[i], pages[i - 2], error)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
      return 1;
    }
  }
  for (const bool onContext : {true, false}) {
    InkLayoutContext* context = onContext ? inklayout_context_new() : nullptr;
    std::vector<std::vector<long>> faults(pages.size());
    std::vector<std::vector<double>> micros(pages.size());
    for (int round = 0; round < rounds; ++round) {
      for (size_t p = 0; p < pages.size(); ++p) {
        const long before = MinorFaults();
        // The clock runs around the analysis alone, since the end is taken before the result is
        // freed. The fault count is read later, so it also includes the faults of freeing the
        // result.
        const auto start = std::chrono::steady_clock::now();
        InkLayoutStructure* result = nullptr;
        const int32_t code = inklayout_structure_analyze(context, pages[p].rows.data(), pages[p].width,
                                                         pages[p].height, nullptr, &result);
        const auto end = std::chrono::steady_clock::now();
        inklayout_structure_free(result);
        if (code != INKLAYOUT_OK) return 1;
        // The skip comes after the result is freed and the code checked, so the warm-up round
        // still does the full work and can still end the program.
        if (round == 0) continue;
        faults[p].push_back(MinorFaults() - before);
        micros[p].push_back(std::chrono::duration<double, std::micro>(end - start).count());
      }
    }
    long totalFaults = 0;
    double totalMicros = 0;
    for (size_t p = 0; p < pages.size(); ++p) {
      // A path without a slash gives npos, and npos + 1 wraps to 0, so the whole path is kept.
      const std::string name = argv[p + 2];
      std::printf("%s %-45s faults %6ld  us %9.0f\n", onContext ? "context" : "none   ",
                  name.substr(name.find_last_of('/') + 1).c_str(), Median(faults[p]), Median(micros[p]));
      totalFaults += Median(faults[p]);
      totalMicros += Median(micros[p]);
    }
    std::printf("%s %-45s faults %6ld  us %9.0f\n", onContext ? "context" : "none   ", "TOTAL (medians)", totalFaults,
                totalMicros);
    inklayout_context_free(context);
  }
  return 0;
}
