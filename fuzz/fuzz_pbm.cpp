// The PBM reader on arbitrary bytes; a page it accepts is analysed too.
#include <string>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inklayout_tool::PackedPage page;
  std::string error;
  if (!inklayout_tool::ParsePbm(data, size, page, error)) return 0;
  // The product is taken in 64 bits so that large sides cannot overflow it. A page of 2000 x 2000
  // is just within the limit.
  if (int64_t{page.width} * page.height > 4'000'000) return 0;
  const LayoutRect region{0, 0, page.width, page.height};
  BlockRect results[INKLAYOUT_MAX_RESULTS];
  LayoutRequest request = PageRequest(page, region, results, INKLAYOUT_MODE_GENERAL);
  InkLayoutContext* context = inklayout_context_new();
  if (context == nullptr) return 0;
  // The return code is ignored on purpose: any outcome is accepted so long as the call itself runs
  // without fault.
  inklayout_auto_layout(context, &request);
  inklayout_context_free(context);
  return 0;
}
