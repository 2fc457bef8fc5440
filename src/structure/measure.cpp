// Ink in a box, for the stages that weigh marks by the ink around them.
#include "structure/measure.h"

#include "platform/bits.h"

namespace inklayout {
namespace structure {

namespace {

// The box's ragged ends as its first and last bytes masked, 64 pixels at a time between them.
inline int32_t RowInk(const uint8_t* row, const ByteSpan& s) {
  if (s.first == s.last) return CountBits(static_cast<uint8_t>(row[s.first] & s.firstMask & s.lastMask));
  int32_t ink = CountBits(static_cast<uint8_t>(row[s.first] & s.firstMask));
  int32_t x = s.first + 1;
  for (; x + 8 <= s.last; x += 8) ink += CountBits(LoadLittleEndian64(row + x));
  for (; x < s.last; ++x) ink += CountBits(row[x]);
  return ink + CountBits(static_cast<uint8_t>(row[s.last] & s.lastMask));
}

}  // namespace

// Kept out of line: inlined into its callers, the bit count loses the registers that hold its
// masks.
int32_t CountInk(const uint8_t* const* rows, const Box& b) {
  if (b.left >= b.right) return 0;
  const ByteSpan span = SpanOf(b.left, b.right, b.right);  // the box lies within the page
  int32_t ink = 0;
  for (int32_t y = b.top; y < b.bottom; ++y) ink += RowInk(rows[y], span);
  return ink;
}

// Row by row, until the ink counted is over the share or the rows left could not bring it there:
// the answer is the whole count's.
bool InkOverShare(const uint8_t* const* rows, const Box& b, double share) {
  if (b.left >= b.right || b.top >= b.bottom) return false;
  const ByteSpan span = SpanOf(b.left, b.right, b.right);  // the box lies within the page
  const int64_t area = Area(b), across = Width(b);
  int64_t ink = 0;
  for (int32_t y = b.top; y < b.bottom; ++y) {
    ink += RowInk(rows[y], span);
    if (Ratio(ink, area) > share) return true;
    if (!(Ratio(ink + (b.bottom - 1 - y) * across, area) > share)) return false;
  }
  return false;
}

}  // namespace structure
}  // namespace inklayout
