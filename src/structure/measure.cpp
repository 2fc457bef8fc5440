// Ink in a box, for the stages that weigh marks by the ink around them.
#include "structure/measure.h"

#include "platform/bits.h"

namespace inklayout {
namespace structure {

// The box's ragged ends as its first and last bytes masked, 64 pixels at a time between them.
// Kept out of line: inlined into its callers, the bit count loses the registers that hold its
// masks.
int32_t CountInk(const uint8_t* const* rows, const Box& b) {
  if (b.left >= b.right) return 0;
  const int32_t first = b.left >> 3, last = (b.right - 1) >> 3;
  const uint8_t firstMask = static_cast<uint8_t>(0xFFu >> (b.left & 7));
  const uint8_t lastMask = static_cast<uint8_t>(0xFFu << (7 - ((b.right - 1) & 7)));
  int32_t ink = 0;
  for (int32_t y = b.top; y < b.bottom; ++y) {
    const uint8_t* row = rows[y];
    if (first == last) {
      ink += CountBits(static_cast<uint8_t>(row[first] & firstMask & lastMask));
      continue;
    }
    ink += CountBits(static_cast<uint8_t>(row[first] & firstMask));
    int32_t x = first + 1;
    for (; x + 8 <= last; x += 8) ink += CountBits(LoadLittleEndian64(row + x));
    for (; x < last; ++x) ink += CountBits(row[x]);
    ink += CountBits(static_cast<uint8_t>(row[last] & lastMask));
  }
  return ink;
}

}  // namespace structure
}  // namespace inklayout
