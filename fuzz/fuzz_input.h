// Turns fuzzer bytes into pages and requests: a small reader that yields zeros when the input
// runs out, so that every input is a valid test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "inklayout/inklayout.h"
#include "pbm.h"

struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | (pos < size ? data[pos++] : 0u);
    return v;
  }
  int32_t Range(int32_t low, int32_t high) {  // inclusive
    return low + static_cast<int32_t>(Take(2) % static_cast<uint32_t>(high - low + 1));
  }
};

// A page whose rows are filled from the input: a few drawing commands (rectangles, noise)
// over a background, with the padding bits beyond the width set at random.
inline inklayout_tool::PackedPage BuildFuzzPage(FuzzInput& in, int32_t maxSide) {
  inklayout_tool::PackedPage page(in.Range(1, maxSide), in.Range(1, maxSide));
  const int32_t width = page.width, height = page.height;
  const int commands = in.Range(0, 24);
  for (int c = 0; c < commands; ++c) {
    const int kind = in.Range(0, 3);
    const int32_t x = in.Range(0, width - 1), y = in.Range(0, height - 1);
    const int32_t w = in.Range(1, width), h = in.Range(1, height);
    for (int32_t yy = y; yy < y + h && yy < height; ++yy)
      for (int32_t xx = x; xx < x + w && xx < width; ++xx) {
        const bool ink = kind == 0 ? true : kind == 1 ? ((xx + yy) & 1) : kind == 2 ? (in.Take(1) & 1) : false;
        if (ink) page.SetInk(xx, yy);
      }
  }
  if (width % 8 != 0 && (in.Take(1) & 1)) {
    for (int32_t yy = 0; yy < height; ++yy)
      page.bits[static_cast<size_t>(yy) * page.bytesPerRow + page.bytesPerRow - 1] |=
          static_cast<uint8_t>(0xFFu >> (width % 8));
  }
  return page;
}

// A classic request for `region` of the page, its blocks written to `results`.
inline LayoutRequest PageRequest(const inklayout_tool::PackedPage& page, const LayoutRect& region, BlockRect* results,
                                 int32_t mode) {
  LayoutRequest request{};
  request.width = page.width;
  request.height = page.height;
  request.rows = page.rows.data();
  request.region = &region;
  request.results = results;
  request.mode = mode;
  return request;
}

// Each input starts from fresh state: a context of its own, so that a finding never depends
// on the inputs run before it.
struct FreshContext {
  InkLayoutContext* context = inklayout_context_new();
  FreshContext() {
    if (context == nullptr) std::abort();
  }
  ~FreshContext() { inklayout_context_free(context); }
  FreshContext(const FreshContext&) = delete;
  FreshContext& operator=(const FreshContext&) = delete;
};
