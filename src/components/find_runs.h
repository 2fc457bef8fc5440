// The runs of ink of one row, as the places where a pixel differs from its left neighbour. Those
// places alternate between the start of a run and the column after its end, so run k is
// edges[2k] to edges[2k + 1].
#pragma once

#include <cstdint>

namespace inklayout {

// Room that `edges` needs past the row's own edges: the finders write whole batches of slots
// and fill only as many as the row has.
constexpr int32_t kEdgeSlack = 16;

// The runs of `row` between columns left and right (0 <= left <= right); bytes at or past
// `byteEnd` are never read. Returns the number of runs.
using RunFinder = int32_t (*)(const uint8_t* row, int32_t left, int32_t right, int64_t byteEnd, int32_t* edges);

// 64 pixels at a time in plain C++.
int32_t FindRunsPortable(const uint8_t* row, int32_t left, int32_t right, int64_t byteEnd, int32_t* edges);

// 512 pixels at a time with AVX-512 (VBMI2 compress, GFNI bit reversal), or null where this build
// or this processor has no such path. Writes the same edges as FindRunsPortable.
RunFinder WideRunFinder();

// 64 pixels at a time with AVX2, a table look-up per byte instead of a bit scan per
// transition, or null where this build or this processor has no such path. Writes the same
// edges as FindRunsPortable.
RunFinder ByteRunFinder();

// The fastest finder this processor runs, chosen once.
RunFinder ChosenRunFinder();

}  // namespace inklayout
