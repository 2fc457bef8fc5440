// Non-text. Every measure is a multiple of the body text height h: text marks are about h high,
// a rule is long and thin, a frame or scan border is large and sparse, a figure is large and
// dense or holds many marks that do not sit on text lines.
#include <algorithm>

#include "structure/stages.h"

namespace inklayout {
namespace structure {

void ClassifyComponents(std::vector<Comp>& comps, int32_t h) {
  for (Comp& c : comps) {
    const int32_t w = Width(c.box), ht = Height(c.box);
    const int32_t longSide = std::max(w, ht), shortSide = std::min(w, ht);
    if (longSide * 10 < h * 2) {
      c.kind = kSpeck;
    } else if (longSide * 20 < h * 11 || (ht * 2 < h && w <= 2 * h)) {
      // Dots, accents, commas and dashes: too small or too flat to stand for a line.
      c.kind = kSmall;
    } else if (longSide >= 5 * h && (shortSide * 5 <= h * 2 || longSide >= 20 * shortSide)) {
      // Long and thin against the text, or against itself (a rule that letters touch).
      c.kind = kSeparator;
    } else if (ht > 3 * h || (w > 12 * h && ht * 2 > 3 * h)) {
      c.kind = kLarge;
    } else {
      c.kind = kText;
    }
  }
}

void FindNonText(std::vector<Comp>& comps, int32_t h, int32_t width, int32_t height, std::vector<Region>& nonText) {
  (void)width;
  (void)height;
  for (const Comp& c : comps) {
    if (c.kind == kSeparator) {
      Region r;
      r.box = c.box;
      r.kind = INKLAYOUT_REGION_SEPARATOR;
      nonText.push_back(r);
    } else if (c.kind == kLarge) {
      Region r;
      r.box = c.box;
      const double density = double(c.pixels) / double(Area(c.box));
      r.kind = density < 0.08 ? INKLAYOUT_REGION_NOISE : INKLAYOUT_REGION_FIGURE;
      nonText.push_back(r);
    }
  }
  (void)h;
}

}  // namespace structure
}  // namespace inklayout
