// The dark border of a scan is nearly solid ink for several text heights, and its ragged rim
// breaks into small marks in a row. Three text heights beside a line are at most two thirds ink
// even under bold type or large display letters; a line of marks smaller than the body text with
// four fifths ink over them on any side is a piece of such a mass, not small type.
#include "structure/measure.h"
#include "structure/stages.h"

namespace inklayout {
namespace structure {

void DropLinesOnSolidInk(const uint8_t* const* rows, int32_t width, int32_t height, int32_t h, const Rules& rules,
                         std::vector<TextLine>& lines) {
  auto solid = [&](const Box& beside) {
    const Box b = ClampTo(beside, width, height);
    return Width(b) > 0 && Height(b) > 0 && InkOverShare(rows, b, rules.nontext_solid_ink_share);
  };
  const int32_t lowLine = AtLeast(rules.nontext_solid_ink_line, h), reach = Times(rules.nontext_solid_ink_reach, h);
  size_t kept = 0;
  for (const TextLine& l : lines) {
    const Box& b = l.box;
    if (l.height < lowLine &&
        (solid(Box{b.left, b.top - reach, b.right, b.top}) || solid(Box{b.left, b.bottom, b.right, b.bottom + reach}) ||
         solid(Box{b.left - reach, b.top, b.left, b.bottom}) ||
         solid(Box{b.right, b.top, b.right + reach, b.bottom}))) {
      continue;
    }
    lines[kept++] = l;
  }
  lines.resize(kept);
}

}  // namespace structure
}  // namespace inklayout
