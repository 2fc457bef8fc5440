// Ink in a box, for the stages that weigh marks by the ink around them.
#include "structure/measure.h"

#include "platform/bits.h"

namespace inklayout {
namespace structure {

// Single pixels at the box's ragged ends, 64 pixels at a time between them. Kept out of line:
// inlined into its callers, the bit count loses the registers that hold its masks.
int32_t CountInk(const uint8_t* const* rows, const Box& b) {
  int32_t ink = 0;
  for (int32_t y = b.top; y < b.bottom; ++y) {
    const uint8_t* row = rows[y];
    int32_t x = b.left;
    for (; x < b.right && (x & 7) != 0; ++x) ink += (row[x >> 3] >> (7 - (x & 7))) & 1;
    for (; x + 64 <= b.right; x += 64) ink += CountBits(LoadLittleEndian64(row + (x >> 3)));
    for (; x + 8 <= b.right; x += 8) ink += CountBits(row[x >> 3]);
    for (; x < b.right; ++x) ink += (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return ink;
}

}  // namespace structure
}  // namespace inklayout
