// The structure call beside Leptonica's page segmentation (pixGetRegionsBinary) on the same
// bits, page by page, with the reductions alone and the structure call's peak heap.
//
// Every allocation of this program, the C++ containers of the structure layer included, goes
// through the library's heap functions (operator new is replaced below), so the peak heap
// counts all the memory the call holds beyond the caller's page, not only the engine's.
//
//   inklayout_bench_structure [--benchmark_repetitions=5 ...] [page.pbm ...]
// Without pages: the development pages, the shared sample pages and the bundled ones.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "heap_new.h"
#include "image_io.h"
#include "inklayout/inklayout.h"
#include "pbm.h"
#include "platform/memory.h"
#include "structure/reduce.h"
#include "structure/stages.h"

namespace {

struct Loaded {
  std::string name;
  inklayout_tool::PackedPage page;
  PIX* pix = nullptr;
  bool pooled = true;  // a page as scanned, counted in the pooled figures (not tiled or generated)
};

std::vector<Loaded>& Pages() {
  static std::vector<Loaded> pages;
  return pages;
}

void Load(const std::string& path, const std::string& name) {
  Loaded l;
  std::string error;
  if (!inklayout_tool::ReadPbmFile(path, l.page, error)) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return;
  }
  l.name = name;
  l.pix = inklayout_tool::ToPix(l.page);
  Pages().push_back(std::move(l));
}

void LoadFolder(const std::string& folder, const std::string& prefix) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".pbm") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) Load(folder + "/" + name, prefix + name.substr(0, name.size() - 4));
}

// A page repeated `across` x `down` times, to show how the cost grows with the area.
void AddTiled(const Loaded& base, int32_t across, int32_t down) {
  Loaded l;
  l.name = base.name + "-x" + std::to_string(across * down);
  l.pooled = false;
  l.page.width = base.page.width * across;
  l.page.height = base.page.height * down;
  l.page.bytesPerRow = (l.page.width + 7) / 8;
  l.page.bits.assign(static_cast<size_t>(l.page.bytesPerRow) * l.page.height, 0);
  for (int32_t y = 0; y < l.page.height; ++y) {
    const uint8_t* from = base.page.rows[y % base.page.height];
    uint8_t* to = l.page.bits.data() + static_cast<size_t>(y) * l.page.bytesPerRow;
    for (int32_t x = 0; x < l.page.width; ++x) {
      const int32_t sx = x % base.page.width;
      if ((from[sx / 8] >> (7 - sx % 8)) & 1) to[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
  }
  l.page.PointRows();
  l.pix = inklayout_tool::ToPix(l.page);
  Pages().push_back(std::move(l));
}

// Pages no text page looks like, where costs can run away: a halftone of 5 x 5 dots every 9
// pixels (about 110,000 marks) and scanner noise with a tenth of the pixels set.
void AddGeneratedPages() {
  Loaded dots;
  dots.name = "generated/dots-110k";
  dots.page.width = dots.page.height = 3000;
  dots.page.bytesPerRow = 375;
  dots.page.bits.assign(375u * 3000u, 0);
  for (int32_t y = 0; y < 3000; ++y)
    for (int32_t x = 0; x < 3000; ++x)
      if (y % 9 < 5 && x % 9 < 5) dots.page.bits[y * 375u + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  Loaded noise;
  noise.name = "generated/noise-10pc";
  noise.page.width = noise.page.height = 2500;
  noise.page.bytesPerRow = 313;
  noise.page.bits.assign(313u * 2500u, 0);
  uint32_t state = 12345;
  for (int32_t y = 0; y < 2500; ++y) {
    for (int32_t x = 0; x < 2500; ++x) {
      state = state * 1664525u + 1013904223u;
      if ((state >> 8) % 10 == 0) noise.page.bits[y * 313u + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    }
  }
  for (Loaded* l : {&dots, &noise}) {
    l->pooled = false;
    l->page.PointRows();
    l->pix = inklayout_tool::ToPix(l->page);
    Pages().push_back(std::move(*l));
  }
}

// One structure call on the page, its result freed.
void AnalyzeOnce(const Loaded* p) {
  InkLayoutStructure* result = nullptr;
  benchmark::DoNotOptimize(
      inklayout_structure_analyze(nullptr, p->page.rows.data(), p->page.width, p->page.height, nullptr, &result));
  inklayout_structure_free(result);
}

// One call of Leptonica's page segmentation on the same bits, its images freed.
void SegmentOnce(const Loaded* p) {
  PIX *halftone = nullptr, *textlines = nullptr, *textblocks = nullptr;
  benchmark::DoNotOptimize(pixGetRegionsBinary(p->pix, &halftone, &textlines, &textblocks, nullptr));
  pixDestroy(&halftone);
  pixDestroy(&textlines);
  pixDestroy(&textblocks);
}

void Structure(benchmark::State& state, const Loaded* p) {
  for (auto _ : state) AnalyzeOnce(p);
  // One more call with the heap counted: its peak, beyond the caller's page.
  inklayout::ResetAllocationCount();
  InkLayoutStructure* result = nullptr;
  const int32_t code =
      inklayout_structure_analyze(nullptr, p->page.rows.data(), p->page.width, p->page.height, nullptr, &result);
  state.counters["peak_heap_KiB"] = static_cast<double>(inklayout::PeakHeapBytes()) / 1024.0;
  state.counters["allocations"] = static_cast<double>(inklayout::AllocationCount());
  inklayout::StopAllocationTracking();
  if (code != INKLAYOUT_OK) state.SkipWithError("the structure call failed");
  state.counters["regions"] = inklayout_structure_region_count(result);
  state.counters["lines"] = inklayout_structure_line_count(result);
  state.counters["scale"] = inklayout_structure_scale(result);
  inklayout_structure_free(result);
}

void LeptonicaRegions(benchmark::State& state, const Loaded* p) {
  for (auto _ : state) SegmentOnce(p);
}

// Both calls in one loop, one after the other (which first alternating), each timed on its
// own: the ratio of their sums sees the same phases of a shared machine, which two benchmarks
// run seconds apart do not (their times swing by half from one phase to the next).
void SideBySide(benchmark::State& state, const Loaded* p) {
  double structure = 0.0, leptonica = 0.0;
  auto timed = [](void (*call)(const Loaded*), const Loaded* page, double& seconds) {
    const auto from = std::chrono::steady_clock::now();
    call(page);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  };
  bool structureFirst = true;
  for (auto _ : state) {
    if (structureFirst) {
      timed(AnalyzeOnce, p, structure);
      timed(SegmentOnce, p, leptonica);
    } else {
      timed(SegmentOnce, p, leptonica);
      timed(AnalyzeOnce, p, structure);
    }
    structureFirst = !structureFirst;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["structure_us"] = structure / n * 1e6;
  state.counters["leptonica_us"] = leptonica / n * 1e6;
  state.counters["ratio"] = leptonica > 0.0 ? structure / leptonica : std::nan("");
}

void Reduce(benchmark::State& state, const Loaded* p, double factor) {
  for (auto _ : state) {
    inklayout::structure::Bitmap out;
    benchmark::DoNotOptimize(
        inklayout::structure::ReduceByFactor(p->page.rows.data(), p->page.width, p->page.height, factor, out));
  }
  state.counters["MPx_per_s"] = benchmark::Counter(static_cast<double>(p->page.width) * p->page.height / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// The components of the whole page at full size, with the scratch kept from call to call as a
// context keeps it.
void Components(benchmark::State& state, const Loaded* p) {
  inklayout::structure::ScratchArena scratch;
  std::vector<inklayout::structure::Comp> comps;
  for (auto _ : state) {
    inklayout::structure::FindComponents(p->page.rows.data(), p->page.width, p->page.height, comps, &scratch);
    benchmark::DoNotOptimize(comps.data());
  }
  state.counters["MPx_per_s"] = benchmark::Counter(static_cast<double>(p->page.width) * p->page.height / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

double Median(std::vector<double> t) {
  if (t.empty()) return std::nan("");
  std::sort(t.begin(), t.end());
  return t.size() % 2 == 1 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
}

// The console report as usual, then one line per page: the medians of both calls (over
// --benchmark_repetitions) and of their ratio, as run side by side, and the structure call's
// peak heap; then the pooled figures.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const std::string name = run.run_name.function_name;
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      const std::string kind = name.substr(0, slash);
      Figures& page = pages_[name.substr(slash + 1)];
      // The library's own median of the repetitions, when it reports one, stands for them all.
      std::vector<double>& times = page.times[kind];
      if (median) times.clear();
      if (median || !page.hasMedian[kind]) times.push_back(run.GetAdjustedRealTime());
      if (median) page.hasMedian[kind] = true;
      for (const char* counter : {"peak_heap_KiB", "regions", "lines", "scale"}) {
        const auto found = run.counters.find(counter);
        if (kind == "structure" && found != run.counters.end()) page.counters[counter] = found->second;
      }
      if (kind == "side_by_side") {
        for (const char* counter : {"structure_us", "leptonica_us", "ratio"}) {
          const auto found = run.counters.find(counter);
          if (found == run.counters.end()) continue;
          std::vector<double>& values = page.paired[counter];
          if (median) values.clear();
          if (median || !page.hasMedian[kind + counter]) values.push_back(found->second);
          if (median) page.hasMedian[kind + counter] = true;
        }
      }
    }
  }

  // The targets: at most a quarter of Leptonica's time on every page as scanned and 0.07 of it in
  // the median, and at most 2 MiB of heap on a 300-dpi A4 page (a larger page is held to that
  // per A4 of its area).
  static constexpr double kRatioTarget = 0.25;
  static constexpr double kMedianRatioTarget = 0.07;
  static constexpr double kHeapTargetKiB = 2048.0;
  static constexpr double kA4Pixels = 2480.0 * 3508.0;

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-44s %11s %9s %9s %7s %6s %8s %9s %7s %9s %s\n", "page (us, medians)", "size", "structure",
                "Leptonica", "ratio", "scale", "us/MPx", "heap KiB", "lines", "KiB/A4", "targets");
    std::vector<double> ratios;
    std::vector<std::string> slow, heavy;
    double structureSum = 0, leptonicaSum = 0, worst = 0, heapWorst = 0, heapA4Worst = 0;
    for (const auto& [name, page] : pages_) {
      const Loaded* loaded = nullptr;
      for (const Loaded& l : Pages())
        if (l.name == name) loaded = &l;
      if (loaded == nullptr) continue;
      // The calls side by side when they were run so, else each call's own median.
      const bool paired = !Paired(page, "ratio").empty();
      const double s = paired ? Median(Paired(page, "structure_us")) : Median(Times(page, "structure"));
      const double l = paired ? Median(Paired(page, "leptonica_us")) : Median(Times(page, "leptonica_regions"));
      const double ratio = paired ? Median(Paired(page, "ratio")) : s / l;
      const double mpx = static_cast<double>(loaded->page.width) * loaded->page.height / 1e6;
      const std::string size = std::to_string(loaded->page.width) + "x" + std::to_string(loaded->page.height);
      const double heap = Counter(page, "peak_heap_KiB");
      // The heap a page of A4's area would take at this page's rate; a smaller page keeps its own.
      const double heapA4 = mpx * 1e6 > kA4Pixels ? heap * kA4Pixels / (mpx * 1e6) : heap;
      // A figure not measured in this run (a filter left its benchmark out) fails no target.
      const bool fast = std::isnan(ratio) || ratio <= kRatioTarget;
      const bool light = std::isnan(heapA4) || heapA4 <= kHeapTargetKiB;
      std::printf("%-44.44s %11s %9.0f %9.0f %7.3f %6.3f %8.0f %9.0f %7.0f %9.0f %s\n", name.c_str(), size.c_str(), s,
                  l, ratio, Counter(page, "scale"), s / mpx, heap, Counter(page, "lines"), heapA4,
                  !loaded->pooled                           ? "(not a target)"
                  : std::isnan(ratio) && std::isnan(heapA4) ? "(not measured)"
                  : fast && light                           ? "pass"
                  : !fast && !light                         ? "FAIL time, heap"
                  : !fast                                   ? "FAIL time"
                                                            : "FAIL heap");
      if (std::isnan(s) || std::isnan(l) || !loaded->pooled) continue;
      if (!fast) slow.push_back(name);
      if (!light) heavy.push_back(name);
      heapA4Worst = std::max(heapA4Worst, heapA4);
      ratios.push_back(ratio);
      structureSum += s;
      leptonicaSum += l;
      worst = std::max(worst, ratio);
      heapWorst = std::max(heapWorst, heap);
    }
    if (!ratios.empty()) {
      std::printf(
          "\npages %zu: ratio median %.3f, worst %.3f, pooled (sum / sum) %.3f; structure median %.0f us; "
          "peak heap worst %.0f KiB\n",
          ratios.size(), Median(ratios), worst, structureSum / leptonicaSum, StructureMedian(), heapWorst);
      std::printf("median target (ratio <= %.2f): %s\n", kMedianRatioTarget,
                  Median(ratios) <= kMedianRatioTarget ? "pass" : "FAIL");
      std::printf("time target (ratio <= %.2f): %zu of %zu pages pass", kRatioTarget, ratios.size() - slow.size(),
                  ratios.size());
      for (size_t k = 0; k < slow.size(); ++k) std::printf("%s %s", k == 0 ? "; over:" : ",", slow[k].c_str());
      std::printf("\nheap target (<= %.0f KiB per A4 page): worst %.0f KiB per A4; %zu of %zu pages pass",
                  kHeapTargetKiB, heapA4Worst, ratios.size() - heavy.size(), ratios.size());
      for (size_t k = 0; k < heavy.size(); ++k) std::printf("%s %s", k == 0 ? "; over:" : ",", heavy[k].c_str());
      std::printf("\n");
    }
  }

 private:
  struct Figures {
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, bool> hasMedian;
    std::map<std::string, double> counters;
    std::map<std::string, std::vector<double>> paired;  // side by side: both times and their ratio
  };
  static bool Pooled(const std::string& name) {
    for (const Loaded& l : Pages())
      if (l.name == name) return l.pooled;
    return false;
  }
  static std::vector<double> Times(const Figures& page, const char* kind) {
    const auto found = page.times.find(kind);
    return found == page.times.end() ? std::vector<double>() : found->second;
  }
  static std::vector<double> Paired(const Figures& page, const char* name) {
    const auto found = page.paired.find(name);
    return found == page.paired.end() ? std::vector<double>() : found->second;
  }
  static double Counter(const Figures& page, const char* name) {
    const auto found = page.counters.find(name);
    return found == page.counters.end() ? std::nan("") : found->second;
  }
  double StructureMedian() const {
    std::vector<double> all;
    for (const auto& [name, page] : pages_)
      if (Pooled(name)) all.push_back(Median(Times(page, "structure")));
    return Median(all);
  }
  std::map<std::string, Figures> pages_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  setMsgSeverity(L_SEVERITY_ERROR);
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::string name = argv[i];
      const size_t slash = name.find_last_of('/');
      if (slash != std::string::npos) name = name.substr(slash + 1);
      if (name.size() > 4 && name.substr(name.size() - 4) == ".pbm") name = name.substr(0, name.size() - 4);
      Load(argv[i], name);
    }
  } else {
    LoadFolder(std::string(INKLAYOUT_SAMPLES_DIR) + "/../devset", "dev/");
    LoadFolder(INKLAYOUT_SAMPLES_DIR, "samples/");
    LoadFolder(INKLAYOUT_BUNDLED_DIR, "bundled/");
    AddGeneratedPages();
  }
  if (Pages().empty()) {
    std::fprintf(stderr, "no page to measure\n");
    return 1;
  }
  // The tiles are made from the first page, which must not move meanwhile.
  Pages().reserve(Pages().size() + 2);
  AddTiled(Pages().front(), 2, 1);
  AddTiled(Pages().front(), 2, 2);

  for (const Loaded& p : Pages()) {
    const Loaded* page = &p;
    benchmark::RegisterBenchmark(("structure/" + p.name).c_str(), Structure, page)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("leptonica_regions/" + p.name).c_str(), LeptonicaRegions, page)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("side_by_side/" + p.name).c_str(), SideBySide, page)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("reduce_by_two/" + p.name).c_str(), Reduce, page, 0.5)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("reduce_by_0.7/" + p.name).c_str(), Reduce, page, 0.7)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("components/" + p.name).c_str(), Components, page)->Unit(benchmark::kMicrosecond);
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (Loaded& p : Pages()) pixDestroy(&p.pix);
  return 0;
}
