// Benchmarks on the sample pages: the floor (one memcpy of the packed page), Leptonica's
// 8-connected labelling with boxes on the same bits, and the library's calls. Each analysis
// starts from bound 0 on a fresh context, so every iteration does the same work.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <dirent.h>
#include <pthread.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "components/find_runs.h"
#include "engine/doc_analysis.h"
#include "image_io.h"
#include "inklayout/inklayout.h"
#include "pbm.h"
#include "platform/memory.h"
#include "statistics/add_weights.h"

namespace {

struct Loaded {
  std::string name;
  inklayout_tool::PackedPage page;
  PIX* pix = nullptr;
};

std::vector<Loaded>& Pages() {
  static std::vector<Loaded> pages;
  return pages;
}

void Floor(benchmark::State& state, const Loaded* p) {
  std::vector<uint8_t> copy(p->page.bits.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), p->page.bits.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

void LeptonicaConnComp(benchmark::State& state, const Loaded* p) {
  for (auto _ : state) {
    BOXA* boxa = pixConnCompBB(p->pix, 8);
    benchmark::DoNotOptimize(boxa);
    boxaDestroy(&boxa);
  }
}

// The stack a call uses at most, by painting: the call runs on a thread whose stack is a
// buffer of a known pattern, and the deepest byte changed marks the high-water mark. A thread
// that does nothing is measured the same way and subtracted (the C library keeps the thread's
// own records and thread-local storage at the top of the buffer).
struct StackProbe {
  static constexpr size_t kBytes = 1 << 20;
  static constexpr uint8_t kPaint = 0xA5;
  void (*run)(void*);
  void* argument;

  static void* Start(void* probe) {
    const StackProbe* self = static_cast<const StackProbe*>(probe);
    if (self->run != nullptr) self->run(self->argument);
    return nullptr;
  }
  // Bytes of the buffer written, from its top down; -1 when the thread cannot be had.
  int64_t Measure() {
    std::vector<uint8_t> stack(kBytes, kPaint);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack.data(), stack.size());
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, Start, this) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) return -1;
    pthread_join(thread, nullptr);
    size_t untouched = 0;
    while (untouched < stack.size() && stack[untouched] == kPaint) ++untouched;
    return static_cast<int64_t>(stack.size() - untouched);
  }
};

// Stack of one call beyond that of an idle thread.
int64_t StackOfCall(void (*run)(void*), void* argument) {
  StackProbe idle{nullptr, nullptr};
  StackProbe call{run, argument};
  const int64_t base = idle.Measure(), used = call.Measure();
  return base < 0 || used < 0 ? -1 : used - base;
}

LayoutRequest Request(const Loaded* p, const LayoutRect* region, BlockRect* results, int32_t mode) {
  LayoutRequest request{};
  request.width = p->page.width;
  request.height = p->page.height;
  request.rows = p->page.rows.data();
  request.region = region;
  request.results = results;
  request.mode = mode;
  return request;
}

void Layout(benchmark::State& state, const Loaded* p, int32_t mode) {
  std::vector<BlockRect> results(INKLAYOUT_MAX_RESULTS);
  const LayoutRect region{0, 0, p->page.width, p->page.height};
  InkLayoutContext* ctx = inklayout_context_new();
  for (auto _ : state) {
    inklayout_context_set_size_bound(ctx, 0);
    LayoutRequest request = Request(p, &region, results.data(), mode);
    benchmark::DoNotOptimize(inklayout_auto_layout(ctx, &request));
  }
  inklayout_context_free(ctx);
  // Heap the analysis held at its peak, beyond the caller's image, for one more call.
  ctx = inklayout_context_new();
  inklayout::ResetAllocationCount();
  LayoutRequest request = Request(p, &region, results.data(), mode);
  inklayout_auto_layout(ctx, &request);
  state.counters["peak_heap_KiB"] = static_cast<double>(inklayout::PeakHeapBytes()) / 1024.0;
  state.counters["allocations"] = static_cast<double>(inklayout::AllocationCount());
  inklayout::StopAllocationTracking();
  state.counters["found"] = request.foundCount;
  inklayout_context_free(ctx);
  // Stack the analysis needed, on a fresh context.
  struct Call {
    const Loaded* page;
    const LayoutRect* region;
    BlockRect* results;
    int32_t mode;
  } call{p, &region, results.data(), mode};
  state.counters["stack_KiB"] = static_cast<double>(StackOfCall(
                                    [](void* argument) {
                                      const Call* c = static_cast<const Call*>(argument);
                                      InkLayoutContext* fresh = inklayout_context_new();
                                      LayoutRequest r = Request(c->page, c->region, c->results, c->mode);
                                      inklayout_auto_layout(fresh, &r);
                                      inklayout_context_free(fresh);
                                    },
                                    &call)) /
                                1024.0;
}

void Region(benchmark::State& state, const Loaded* p) {
  std::vector<LayoutRect> lines(INKLAYOUT_MAX_LINES);
  std::vector<float> rows(static_cast<size_t>(p->page.height)), columns(static_cast<size_t>(p->page.width));
  InkLayoutContext* ctx = inklayout_context_new();
  const RegionImage image{p->page.width, p->page.height, p->page.rows.data()};
  for (auto _ : state) {
    inklayout_context_set_size_bound(ctx, 0);
    int32_t a, b, c;
    benchmark::DoNotOptimize(inklayout_analysis_one_region(ctx, &image, nullptr, &a, lines.data(), &b, nullptr, &c,
                                                           rows.data(), columns.data(), nullptr, nullptr));
  }
  inklayout_context_free(ctx);
}

// The general-mode analysis stage by stage, each timed on its own: the engine runs the stages
// before it outside the timed region, through the driver's own runner.
constexpr inklayout::Stage kTimedStages[] = {inklayout::Stage::Extract, inklayout::Stage::HeightClasses,
                                             inklayout::Stage::Profiles, inklayout::Stage::Lines,
                                             inklayout::Stage::Blocks};

void StageTime(benchmark::State& state, const Loaded* p, inklayout::Stage stage) {
  for (auto _ : state) {
    state.PauseTiming();
    inklayout::SizeBound bound{0};
    // Heap engine: new and delete are the engine's own pair.
    auto* engine = new inklayout::CDocAnalysis(bound);
    engine->mode = 0;
    engine->BeginAnalysis(p->page.rows.data(), inklayout::Rect{0, 0, p->page.width, p->page.height}, p->page.width,
                          p->page.height);
    bool going = true;
    for (inklayout::Stage before : inklayout::kStageOrder) {
      if (before == stage || !going) break;
      going = engine->RunStage(before);
    }
    state.ResumeTiming();
    if (going) engine->RunStage(stage);
    state.PauseTiming();
    delete engine;
    state.ResumeTiming();
  }
}

void LoadFolder(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".pbm") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    Loaded l;
    l.name = name.substr(0, name.size() - 4);
    std::string error;
    if (!inklayout_tool::ReadPbmFile(folder + "/" + name, l.page, error)) continue;
    l.pix = inklayout_tool::ToPix(l.page);
    Pages().push_back(std::move(l));
  }
}

// Pages made to show how the cost grows: a sample page tiled 1, 2, 4 and 8 times, and a
// halftone-like page of about 110,000 separate 5x5 dots.
void AddGeneratedPages() {
  const Loaded* base = nullptr;
  for (const Loaded& p : Pages())
    if (p.name.rfind("07-", 0) == 0) base = &p;
  std::vector<Loaded> made;
  if (base != nullptr) {
    for (int tiles : {1, 2, 4, 8}) {
      Loaded l;
      l.name = "tiled-x" + std::to_string(tiles);
      l.page.width = base->page.width;
      l.page.height = base->page.height * tiles;
      l.page.bytesPerRow = base->page.bytesPerRow;
      for (int t = 0; t < tiles; ++t)
        l.page.bits.insert(l.page.bits.end(), base->page.bits.begin(), base->page.bits.end());
      l.page.PointRows();
      l.pix = inklayout_tool::ToPix(l.page);
      made.push_back(std::move(l));
    }
  }
  Loaded dots;
  dots.name = "dots-110k";
  dots.page.width = 3000;
  dots.page.height = 3000;
  dots.page.bytesPerRow = 375;
  dots.page.bits.assign(375u * 3000u, 0);
  for (int y = 0; y + 5 <= 3000; y += 9)
    for (int x = 0; x + 5 <= 3000; x += 9)
      for (int yy = y; yy < y + 5; ++yy)
        for (int xx = x; xx < x + 5; ++xx)
          dots.page.bits[static_cast<size_t>(yy) * 375 + xx / 8] |= static_cast<uint8_t>(0x80u >> (xx % 8));
  dots.page.PointRows();
  dots.pix = inklayout_tool::ToPix(dots.page);
  made.push_back(std::move(dots));
  // Worst cases: a checkerboard (one component of isolated diagonal pixels) and dense noise.
  for (const char* kind : {"checkerboard-2000", "random-50pct-2000"}) {
    Loaded l;
    l.name = kind;
    l.page.width = 2000;
    l.page.height = 2000;
    l.page.bytesPerRow = 250;
    l.page.bits.assign(250u * 2000u, 0);
    uint32_t state = 12345;
    for (int y = 0; y < 2000; ++y) {
      for (int b = 0; b < 250; ++b) {
        state = state * 1664525u + 1013904223u;
        l.page.bits[static_cast<size_t>(y) * 250 + b] =
            kind[0] == 'c' ? static_cast<uint8_t>(y % 2 ? 0x55 : 0xAA) : static_cast<uint8_t>(state >> 24);
      }
    }
    l.page.PointRows();
    l.pix = inklayout_tool::ToPix(l.page);
    made.push_back(std::move(l));
  }
  for (Loaded& l : made) Pages().push_back(std::move(l));
}

// The console report as usual, then one table per page: the median of every figure (over
// --benchmark_repetitions), the general-mode call against Leptonica and against the floor,
// the other calls against the general mode, and the stages.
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
      Figures& page = pages_[name.substr(slash + 1)];
      // The library's own median of the repetitions, when it reports one, stands for them all.
      std::vector<double>& times = page.times[name.substr(0, slash)];
      if (median) times.clear();
      if (median || !page.hasMedian[name.substr(0, slash)]) times.push_back(run.GetAdjustedRealTime());
      if (median) page.hasMedian[name.substr(0, slash)] = true;
      const auto heap = run.counters.find("peak_heap_KiB");
      if (name.compare(0, slash, "autolayout_mode0") == 0 && heap != run.counters.end()) page.heapKiB = heap->second;
      const auto stack = run.counters.find("stack_KiB");
      if (name.compare(0, slash, "autolayout_mode0") == 0 && stack != run.counters.end()) page.stackKiB = stack->second;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    // The figures depend on them: the vector paths are chosen at run time.
    std::printf("\nrun finder: %s; tent adder: %s\n",
                inklayout::WideRunFinder() != nullptr   ? "AVX-512 (512 pixels a step)"
                : inklayout::ByteRunFinder() != nullptr ? "AVX2 (64 pixels a step, a look-up a byte)"
                                                        : "portable (64 pixels a step)",
                inklayout::WideWeightAdder() != nullptr ? "AVX-512 (16 entries a step)" : "portable");
    std::printf("%-38s %9s %11s %9s %8s %8s %6s %7s %9s %9s\n", "page (us, medians)", "floor", "Leptonica", "mode 0",
                "m0/Lept", "m0/floor", "m4/m0", "reg/m0", "heap KiB", "stack KiB");
    for (const auto& [name, page] : pages_) {
      const double floor = Median(page, "floor_memcpy"), lept = Median(page, "leptonica_conncomp_bb8");
      const double m0 = Median(page, "autolayout_mode0"), m4 = Median(page, "autolayout_mode4");
      const double region = Median(page, "analysis_one_region");
      std::printf("%-38.38s %9.1f %11.0f %9.0f %8.2f %8.0f %6.2f %7.2f %9.0f %9.1f\n", name.c_str(), floor, lept, m0,
                  m0 / lept, m0 / floor, m4 / m0, region / m0, page.heapKiB, page.stackKiB);
    }
    std::printf("\n%-38s %9s %9s %9s %9s %9s\n", "stage (us, medians)", "extract", "heights", "profiles", "lines",
                "blocks");
    for (const auto& [name, page] : pages_) {
      std::printf("%-38.38s %9.0f %9.0f %9.0f %9.0f %9.0f\n", name.c_str(), Median(page, "stage_extract"),
                  Median(page, "stage_height_classes"), Median(page, "stage_profiles"), Median(page, "stage_lines"),
                  Median(page, "stage_blocks"));
    }
  }

 private:
  struct Figures {
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, bool> hasMedian;
    double heapKiB = 0;
    double stackKiB = 0;
  };
  static double Median(const Figures& page, const char* kind) {
    const auto found = page.times.find(kind);
    if (found == page.times.end() || found->second.empty()) return 0.0 / 0.0;
    std::vector<double> t = found->second;
    std::sort(t.begin(), t.end());
    return t.size() % 2 == 1 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
  }
  std::map<std::string, Figures> pages_;
};

}  // namespace

int main(int argc, char** argv) {
  LoadFolder(INKLAYOUT_SAMPLES_DIR);
  LoadFolder(INKLAYOUT_BUNDLED_DIR);
  AddGeneratedPages();

  for (const Loaded& p : Pages()) {
    const Loaded* page = &p;
    benchmark::RegisterBenchmark(("floor_memcpy/" + p.name).c_str(), Floor, page)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("leptonica_conncomp_bb8/" + p.name).c_str(), LeptonicaConnComp, page)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("autolayout_mode0/" + p.name).c_str(), Layout, page, 0)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("autolayout_mode4/" + p.name).c_str(), Layout, page, 4)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("analysis_one_region/" + p.name).c_str(), Region, page)
        ->Unit(benchmark::kMicrosecond);
    const char* stages[] = {"extract", "height_classes", "profiles", "lines", "blocks"};
    for (int s = 0; s < 5; ++s) {
      // A fixed count: the untimed set-up runs every stage before, so a time budget for a short
      // stage would mean thousands of set-ups.
      benchmark::RegisterBenchmark(("stage_" + std::string(stages[s]) + "/" + p.name).c_str(), StageTime, page,
                                   kTimedStages[s])
          ->Unit(benchmark::kMicrosecond)
          ->Iterations(20);
    }
  }
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (Loaded& p : Pages()) pixDestroy(&p.pix);
  return 0;
}
