// The page structure on fuzzed pages and options (chosen, forced and odd scales, resolution
// hints true and false): the call succeeds or says why, and every result keeps its promises.
#include <cmath>
#include <cstdlib>

#include "fuzz_input.h"
#include "structure_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  FreshContext fresh;
  const inklayout_tool::PackedPage page = BuildFuzzPage(in, 800);
  InkLayoutStructureOptions options{};
  const float scales[] = {0.0f, 1.0f, 0.5f, 0.25f, 0.7f, 0.33f, 1e-6f, 1.5f, -1.0f, NAN};
  options.scale = scales[in.Range(0, 9)];
  const int32_t resolutions[] = {0, 1, 72, 96, 150, 300, 600, 1200, -5, INT32_MAX};
  options.resolution = resolutions[in.Range(0, 9)];
  options.forceResolution = in.Range(0, 2);
  const bool valid = options.scale == 0.0f || (options.scale > 0.0f && options.scale <= 1.0f);

  InkLayoutStructure* result = nullptr;
  const int32_t code = inklayout_structure_analyze(in.Range(0, 1) ? fresh.context : nullptr, page.rows.data(),
                                                   page.width, page.height, &options, &result);
  if (code != INKLAYOUT_OK) {
    if (result != nullptr || (code != INKLAYOUT_BAD_ARGUMENT && code != INKLAYOUT_NO_MEMORY)) std::abort();
    const bool usable = valid && options.resolution >= 0 && options.forceResolution <= 1 &&
                        !(options.forceResolution == 1 && options.resolution == 0);
    if (code == INKLAYOUT_BAD_ARGUMENT && usable) std::abort();
    return 0;
  }
  CheckStructure(result, page.width, page.height);
  inklayout_structure_free(result);
  return 0;
}
