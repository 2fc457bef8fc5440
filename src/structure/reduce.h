// Reducing a packed page for the working scale. A reduced pixel is ink when the page holds ink
// anywhere under it, so thin strokes survive every factor.
#pragma once

#include <cstdint>

#include "structure/allocator.h"

namespace inklayout {
namespace structure {

// A packed page owned by the structure layer: rows of `stride` = ceil(width / 8) bytes, MSB
// leftmost, 1 = ink; padding bits beyond `width` are always 0. Its memory comes from `scratch`
// (the library's heap by default), and a reduction's output from the output's.
struct Bitmap {
  explicit Bitmap(std::pmr::memory_resource* scratch = LibraryHeap()) : bits(scratch), rows(scratch) {}
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  Vector<uint8_t> bits;
  Vector<const uint8_t*> rows;
};

// Each output pixel is the OR of a 2 x 2 square of the input (the last column or row alone when
// the size is odd): width and height become ceil(size / 2). Padding bits of the input rows are
// ignored. Returns false (out untouched) for no rows, a size below 1 or memory that ran out;
// the row pointers themselves are the caller's to get right.
bool ReduceByTwo(const uint8_t* const* rows, int32_t width, int32_t height, Bitmap& out);

// Reduction by any factor in (0, 1]: output pixel (x, y) is the OR of the input pixels whose
// centres fall in its area, that is of input column i where floor((i + 0.5) * factor) == x
// (computed in double precision), and likewise for rows. The output is as large as the last
// input pixel's place needs: floor((width - 0.5) * factor) + 1 columns. Powers of two give
// exactly what repeated ReduceByTwo gives. Returns false as ReduceByTwo does, and for a factor
// outside (0, 1] or NaN.
bool ReduceByFactor(const uint8_t* const* rows, int32_t width, int32_t height, double factor, Bitmap& out);

}  // namespace structure
}  // namespace inklayout
