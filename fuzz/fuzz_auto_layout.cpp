// AutoLayout on fuzzed pages, modes and regions (inside, overhanging, inverted, empty), several
// calls per input on one fresh context so that the carried size bound is exercised.
#include <cstdlib>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  FreshContext fresh;
  const inklayout_tool::PackedPage page = BuildFuzzPage(in, 600);
  const int calls = in.Range(1, 3);
  for (int call = 0; call < calls; ++call) {
    LayoutRect region{0, 0, page.width, page.height};
    switch (in.Range(0, 4)) {
      case 1:
        // The four sides are drawn independently, so the region may hang up to 50 pixels over the
        // page or have its left beyond its right.
        region = LayoutRect{in.Range(-50, page.width + 50), in.Range(-50, page.height + 50),
                            in.Range(-50, page.width + 50), in.Range(-50, page.height + 50)};
        break;
      case 2:
        region = LayoutRect{page.width, page.height, 0, 0};
        break;
      case 3:
        region = LayoutRect{5, 5, 5, 5};
        break;
      case 4:
        // The width of this region does not fit in 32 bits, so a plain right minus left on it
        // would overflow.
        region = LayoutRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        break;
      default:
        break;
    }
    const int32_t modes[] = {0, 4, 7, -1};
    // One block more than the call may fill. The extra one holds a marker value, and a changed
    // marker afterwards means that the call wrote past its limit.
    BlockRect results[INKLAYOUT_MAX_RESULTS + 1];
    results[INKLAYOUT_MAX_RESULTS].left = 0x5A5A5A5A;
    LayoutRequest request = PageRequest(page, region, results, modes[in.Range(0, 3)]);
    const int32_t code = inklayout_auto_layout(fresh.context, &request);
    if (code != 0 && code != 29) std::abort();
    if (request.foundCount < 0 || request.foundCount > INKLAYOUT_MAX_LINES) std::abort();
    if (results[INKLAYOUT_MAX_RESULTS].left != 0x5A5A5A5A) std::abort();
    // The count found is checked against INKLAYOUT_MAX_LINES, not against the size of this array,
    // so the loop also stops at INKLAYOUT_MAX_RESULTS. Blocks are read only after code 0.
    for (int32_t i = 0; code == 0 && i < request.foundCount && i < INKLAYOUT_MAX_RESULTS; ++i) {
      const BlockRect& b = results[i];
      if (b.left < 0 || b.top < 0 || b.right > page.width || b.bottom > page.height || b.left >= b.right ||
          b.top >= b.bottom || b.tall > 1)
        std::abort();
    }
  }
  return 0;
}
