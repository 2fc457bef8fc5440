// How the structure call's time and peak heap grow with the page on the pages that stress the
// text-line stage: one column of text lines, a strip of words stacked one per line, and noise
// of 1 to 30 % ink. Each case is run at a base size and at a multiple of it, and the ratios are
// printed beside a checksum of the result (the same bytes give the same checksum).
//
//   inklayout_bench_lines_scaling                  every case at 1x and its multiple
//   inklayout_bench_lines_scaling CASE SIZE        one call, e.g. "column 40000" or "noise10 1000"
// Cases: column (SIZE = height, 600 wide), strip (SIZE = height, 8 wide), columns (SIZE = width,
// 120 high: columns side by side), noiseN (N % ink, SIZE = the side of a square page).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "heap_new.h"
#include "inklayout/inklayout.h"
#include "platform/memory.h"

namespace {

struct Bits {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bytes;
  std::vector<const uint8_t*> rows;
  Bits(int32_t w, int32_t h) : width(w), height(h), stride((w + 7) / 8), bytes(size_t(stride) * h, 0) {
    for (int32_t y = 0; y < h; ++y) rows.push_back(bytes.data() + size_t(y) * stride);
  }
  void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y < bottom && y < height; ++y)
      for (int32_t x = left; x < right && x < width; ++x)
        bytes[size_t(y) * stride + x / 8] |= uint8_t(0x80u >> (x % 8));
  }
};

// Lines of letters 8 wide with gaps of 3 and words of five letters, every third letter an
// ascender, lines 24 pixels apart.
Bits Column(int32_t height) {
  Bits page(600, height);
  for (int32_t top = 10; top + 20 < height; top += 24) {
    for (int32_t x = 10, n = 0; x + 8 < 590; ++n) {
      page.Fill(x, n % 3 == 0 ? top - 4 : top, x + 8, top + 12);
      x += n % 5 == 4 ? 16 : 11;
    }
  }
  return page;
}

// One word per line: a mark 6 wide and 12 tall every 20 rows.
Bits Strip(int32_t height) {
  Bits page(8, height);
  for (int32_t top = 4; top + 12 < height; top += 20) page.Fill(1, top, 7, top + 12);
  return page;
}

// Columns side by side across a wide page, each a word of three letters on each of three lines,
// 60 pixels apart: a region each, which the reading order peels off one at a time.
Bits Columns(int32_t width) {
  Bits page(width, 120);
  for (int32_t left = 10; left + 40 < width; left += 60) {
    for (int32_t top = 20; top < 100; top += 24) {
      for (int32_t n = 0; n < 3; ++n) page.Fill(left + n * 11, n == 0 ? top - 4 : top, left + n * 11 + 8, top + 12);
    }
  }
  return page;
}

Bits Noise(int32_t side, int32_t percent) {
  Bits page(side, side);
  uint32_t state = 12345;
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      state = state * 1664525u + 1013904223u;
      if ((state >> 8) % 100 < uint32_t(percent))
        page.bytes[size_t(y) * page.stride + x / 8] |= uint8_t(0x80u >> (x % 8));
    }
  return page;
}

Bits Make(const std::string& name, int32_t size) {
  if (name == "column") return Column(size);
  if (name == "strip") return Strip(size);
  if (name == "columns") return Columns(size);
  if (name.rfind("noise", 0) == 0) return Noise(size, std::atoi(name.c_str() + 5));
  std::fprintf(stderr, "unknown case %s\n", name.c_str());
  std::exit(2);
}

struct Figures {
  double seconds = 0;
  double peakMiB = 0;
  int32_t lines = 0;
  uint64_t checksum = 0;
  std::string scale;
};

Figures Run(const Bits& page) {
  Figures f;
  inklayout::ResetAllocationCount();
  InkLayoutStructure* result = nullptr;
  const auto from = std::chrono::steady_clock::now();
  const int32_t code =
      inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, nullptr, &result);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
  f.peakMiB = double(inklayout::PeakHeapBytes()) / (1024.0 * 1024.0);
  inklayout::StopAllocationTracking();
  if (code != INKLAYOUT_OK) {
    std::fprintf(stderr, "the structure call failed: %d\n", code);
    std::exit(1);
  }
  // FNV-1a over the regions and lines as returned.
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&](const void* data, size_t bytes) {
    for (size_t k = 0; k < bytes; ++k) hash = (hash ^ static_cast<const uint8_t*>(data)[k]) * 1099511628211ull;
  };
  f.lines = inklayout_structure_line_count(result);
  mix(inklayout_structure_regions(result), sizeof(InkLayoutRegion) * size_t(inklayout_structure_region_count(result)));
  mix(inklayout_structure_lines(result), sizeof(InkLayoutLine) * size_t(f.lines));
  f.checksum = hash;
  f.scale = inklayout_structure_scale_reason(result);
  inklayout_structure_free(result);
  return f;
}

void Report(const char* name, int32_t size, const Figures& f) {
  std::printf("%-8s %9d %9.3f s %9.1f MiB %8d lines  %016llx  %s\n", name, size, f.seconds, f.peakMiB, f.lines,
              static_cast<unsigned long long>(f.checksum), f.scale.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    const int32_t size = std::atoi(argv[2]);
    Report(argv[1], size, Run(Make(argv[1], size)));
    return 0;
  }
  struct Case {
    const char* name;
    int32_t size;
    int32_t times;  // the larger size is this multiple of the pixels
  };
  const Case cases[] = {{"column", 40000, 8},   {"strip", 1 << 17, 8},  {"columns", 1 << 17, 8},
                        {"noise1", 1000, 16},  {"noise5", 1000, 16},   {"noise10", 1000, 16},
                        {"noise20", 1000, 16}, {"noise30", 1000, 16}};
  for (const Case& c : cases) {
    const std::string name = c.name;
    const bool square = name.rfind("noise", 0) == 0;
    const int32_t larger = square ? c.size * (c.times == 16 ? 4 : 2) : c.size * c.times;
    const Figures small = Run(Make(name, c.size));
    Report(c.name, c.size, small);
    const Figures large = Run(Make(name, larger));
    Report(c.name, larger, large);
    std::printf("%-8s x%-2d      time %.1fx, peak heap %.1fx\n", c.name, c.times, large.seconds / small.seconds,
                large.peakMiB / small.peakMiB);
  }
  return 0;
}
