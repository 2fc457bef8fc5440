// Reducing a packed page for the working scale. A reduced pixel is ink when the page holds ink
// anywhere under it, so thin strokes survive every factor.
#pragma once

#include <cstdint>
#include <vector>

namespace inklayout {
namespace structure {

// A packed page owned by the structure layer: rows of `stride` bytes, MSB leftmost, 1 = ink.
struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  std::vector<uint8_t> bits;
  std::vector<const uint8_t*> rows;
};

// Each output pixel is the OR of a 2 x 2 square of the input (the last column or row alone when
// the size is odd): width and height become ceil(size / 2).
bool ReduceByTwo(const uint8_t* const* rows, int32_t width, int32_t height, Bitmap& out);

// Reduction by any factor in (0, 1]: output pixel (x, y) is the OR of the input pixels whose
// centres fall in its area. Powers of two give exactly what repeated ReduceByTwo gives.
bool ReduceByFactor(const uint8_t* const* rows, int32_t width, int32_t height, double factor, Bitmap& out);

}  // namespace structure
}  // namespace inklayout
