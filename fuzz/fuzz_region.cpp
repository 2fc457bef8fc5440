// AnalysisOneRegion on fuzzed pages, with guard bytes around every output array: nothing may
// be written outside what the caller provided.
#include <cstdlib>

#include "fuzz_input.h"

namespace {

constexpr size_t kGuard = 64;

// One buffer laid out as 64 guard bytes, room for n values, then 64 guard bytes, all filled with
// 0xC3. Three int32_t values take 12 + 128 = 140 bytes. The pointer from get() is good only while
// this object lives.
template <typename T>
struct Guarded {
  std::vector<uint8_t> storage;
  size_t count;
  explicit Guarded(size_t n) : storage(n * sizeof(T) + 2 * kGuard, 0xC3), count(n) {}
  T* get() { return reinterpret_cast<T*>(storage.data() + kGuard); }
  bool Intact() const {
    // Walks inward from both ends at once, so one loop covers the front and the back guard.
    for (size_t i = 0; i < kGuard; ++i)
      if (storage[i] != 0xC3 || storage[storage.size() - 1 - i] != 0xC3) return false;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  FreshContext fresh;
  const inklayout_tool::PackedPage page = BuildFuzzPage(in, 400);
  Guarded<LayoutRect> horizontal(INKLAYOUT_MAX_LINES), vertical(INKLAYOUT_MAX_LINES), components(4);
  Guarded<int32_t> counts(3), values(INKLAYOUT_MAX_LINES);
  // The two float arrays have exactly one entry per page row and per page column, so a write one
  // past the page's size lands in a guard.
  Guarded<float> rows(static_cast<size_t>(page.height)), columns(static_cast<size_t>(page.width));
  Guarded<uint8_t> flags(INKLAYOUT_MAX_LINES);
  const RegionImage image{page.width, page.height, page.rows.data()};
  // The three counts share one guarded array, each output getting the address of its own element.
  const int32_t code = inklayout_analysis_one_region(
      fresh.context, &image, horizontal.get(), counts.get(), vertical.get(), counts.get() + 1, components.get(),
      counts.get() + 2, rows.get(), columns.get(), flags.get(), values.get());
  // Whatever the page, the call must return 1 and leave all three counts at zero. They start as
  // 0xC3 bytes, so a zero proves that the call wrote it.
  if (code != 1) std::abort();
  if (counts.get()[0] != 0 || counts.get()[1] != 0 || counts.get()[2] != 0) std::abort();
  if (!horizontal.Intact() || !vertical.Intact() || !components.Intact() || !counts.Intact() || !values.Intact() ||
      !rows.Intact() || !columns.Intact() || !flags.Intact())
    std::abort();
  return 0;
}
