// Benchmarks on the sample pages: the floor (one memcpy of the packed page), Leptonica's
// 8-connected labelling with boxes on the same bits, and the library's calls. Each analysis
// starts from bound 0 on a fresh context, so every iteration does the same work.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "inklayout/inklayout.h"
#include "pbm.h"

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

PIX* ToPix(const inklayout_tool::PackedPage& page) {
  PIX* pix = pixCreate(page.width, page.height, 1);
  l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (int32_t y = 0; y < page.height; ++y) {
    const uint8_t* row = page.rows[y];
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int32_t b = 0; b < page.bytesPerRow; ++b) SET_DATA_BYTE(line, b, row[b]);
  }
  return pix;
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

void Layout(benchmark::State& state, const Loaded* p, int32_t mode) {
  std::vector<BlockRect> results(INKLAYOUT_MAX_RESULTS);
  const LayoutRect region{0, 0, p->page.width, p->page.height};
  InkLayoutContext* ctx = inklayout_context_new();
  for (auto _ : state) {
    inklayout_context_set_size_bound(ctx, 0);
    LayoutRequest request{};
    request.width = p->page.width;
    request.height = p->page.height;
    request.rows = p->page.rows.data();
    request.region = &region;
    request.results = results.data();
    request.mode = mode;
    benchmark::DoNotOptimize(inklayout_auto_layout(ctx, &request));
  }
  inklayout_context_free(ctx);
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
    l.pix = ToPix(l.page);
    Pages().push_back(std::move(l));
  }
}

}  // namespace

int main(int argc, char** argv) {
  LoadFolder(INKLAYOUT_SAMPLES_DIR);
  Pages().reserve(Pages().size());
  for (const Loaded& p : Pages()) {
    const Loaded* page = &p;
    benchmark::RegisterBenchmark(("floor_memcpy/" + p.name).c_str(), Floor, page)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("leptonica_conncomp_bb8/" + p.name).c_str(), LeptonicaConnComp, page)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("autolayout_mode0/" + p.name).c_str(), Layout, page, 0)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("autolayout_mode4/" + p.name).c_str(), Layout, page, 4)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("analysis_one_region/" + p.name).c_str(), Region, page)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  for (Loaded& p : Pages()) pixDestroy(&p.pix);
  return 0;
}
