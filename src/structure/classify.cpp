// The kinds of marks. Every measure is a multiple of the body text height h: specks and dots
// are a fraction of it, letters about it, a rule is long and thin against it, and anything taller
// than a few lines of it is large (a figure, a frame or large type, which non-text tells apart).
#include <algorithm>

#include "structure/stages.h"

namespace inklayout {
namespace structure {
namespace {

// The thin upright marks that may be pieces of a vertical rule, by top and by bottom, and those
// already taken into a rule.
struct RulePieces {
  std::vector<int32_t> byTop, byBottom;
  std::vector<uint8_t> used;
};

RulePieces FindRulePieces(const std::vector<Comp>& comps, int32_t h) {
  auto thin = [&](const Comp& c) {
    const int32_t w = Width(c.box), ht = Height(c.box);
    return c.kind != kSpeck && w * 3 <= h && ht * 3 >= h && ht >= 2 * w;
  };
  RulePieces pieces;
  for (int32_t i = 0; i < static_cast<int32_t>(comps.size()); ++i) {
    if (thin(comps[i])) pieces.byTop.push_back(i);
  }
  if (pieces.byTop.empty()) return pieces;
  pieces.byBottom = pieces.byTop;
  std::sort(pieces.byTop.begin(), pieces.byTop.end(), [&](int32_t a, int32_t b) {
    return comps[a].box.top != comps[b].box.top ? comps[a].box.top < comps[b].box.top : a < b;
  });
  std::sort(pieces.byBottom.begin(), pieces.byBottom.end(), [&](int32_t a, int32_t b) {
    return comps[a].box.bottom != comps[b].box.bottom ? comps[a].box.bottom < comps[b].box.bottom : a < b;
  });
  pieces.used.assign(comps.size(), 0);
  return pieces;
}

// The free piece starting nearest below the end of a rule and reaching on past it, -1 when none
// starts within a text height of the end.
int32_t PieceBelow(const std::vector<Comp>& comps, const RulePieces& pieces, const Box& end, int32_t h) {
  auto it = std::lower_bound(pieces.byTop.begin(), pieces.byTop.end(), end.bottom - h / 2,
                             [&](int32_t k, int32_t v) { return comps[k].box.top < v; });
  for (; it != pieces.byTop.end() && comps[*it].box.top <= end.bottom + h; ++it) {
    if (!pieces.used[*it] && comps[*it].box.bottom > end.bottom && OverlapX(comps[*it].box, end) > 0) return *it;
  }
  return -1;
}

// The free piece ending nearest above the top of a rule and reaching on past it, -1 when none
// ends within a text height of the top.
int32_t PieceAbove(const std::vector<Comp>& comps, const RulePieces& pieces, const Box& end, int32_t h) {
  auto it = std::upper_bound(pieces.byBottom.begin(), pieces.byBottom.end(), end.top + h / 2,
                             [&](int32_t v, int32_t k) { return v < comps[k].box.bottom; });
  while (it != pieces.byBottom.begin()) {
    --it;
    if (comps[*it].box.bottom < end.top - h) break;
    if (!pieces.used[*it] && comps[*it].box.top < end.top && OverlapX(comps[*it].box, end) > 0) return *it;
  }
  return -1;
}

// A vertical rule printed or scanned in pieces: thin upright marks standing one above another
// on one line, each within a text height of the next, are one rule when together they are as
// long as a rule and one of them is taller than any letter. Each piece alone may be short
// enough to pass for a letter and carry a line across a column gap.
void JoinBrokenRules(std::vector<Comp>& comps, int32_t h) {
  RulePieces pieces = FindRulePieces(comps, h);
  std::vector<int32_t> chain;
  for (int32_t seed : pieces.byTop) {
    if (pieces.used[seed] || Height(comps[seed].box) < 2 * h) continue;
    pieces.used[seed] = 1;
    chain.assign(1, seed);
    Box rule = comps[seed].box;
    auto take = [&](int32_t piece) {
      pieces.used[piece] = 1;
      chain.push_back(piece);
      rule = Union(rule, comps[piece].box);
    };
    // Down from the seed, piece after piece, then up from it.
    for (int32_t k = PieceBelow(comps, pieces, comps[seed].box, h); k != -1;
         k = PieceBelow(comps, pieces, comps[k].box, h)) {
      take(k);
    }
    for (int32_t k = PieceAbove(comps, pieces, comps[seed].box, h); k != -1;
         k = PieceAbove(comps, pieces, comps[k].box, h)) {
      take(k);
    }
    if (Height(rule) >= 5 * h) {
      for (int32_t k : chain) comps[k].kind = kSeparator;
    } else {
      for (size_t k = 1; k < chain.size(); ++k) pieces.used[chain[k]] = 0;
    }
  }
}

}  // namespace

void ClassifyComponents(std::vector<Comp>& comps, int32_t h, const Rules& /*rules*/) {
  for (Comp& c : comps) {
    const int32_t w = Width(c.box), ht = Height(c.box);
    const int32_t longSide = std::max(w, ht), shortSide = std::min(w, ht);
    if (longSide * 10 < h * 2) {
      c.kind = kSpeck;
    } else if (longSide * 20 < h * 11 || (ht * 2 < h && w * 2 < h)) {
      // Dots, accents and commas: too small to stand for a line.
      c.kind = kSmall;
    } else if (ht * 2 < h && w <= 3 * h) {
      c.kind = kDash;
    } else if (longSide >= 5 * h && (shortSide * 5 <= h * 2 || longSide >= 20 * shortSide)) {
      // Long and thin against the text, or against itself (a rule that letters touch).
      c.kind = kSeparator;
    } else if (ht > 3 * h || (w > 12 * h && ht * 2 > 3 * h)) {
      c.kind = kLarge;
    } else {
      c.kind = kText;
    }
  }
  JoinBrokenRules(comps, h);
}

}  // namespace structure
}  // namespace inklayout
