// The kinds of marks. Every measure is a multiple of the body text height h: specks and dots
// are a fraction of it, letters about it, a rule is long and thin against it, and anything taller
// than a few lines of it is large (a figure, a frame or large type, which non-text tells apart).
#include <algorithm>

#include "platform/counting_sort.h"
#include "structure/measure.h"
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

RulePieces FindRulePieces(const std::vector<Comp>& comps, int32_t h, const Rules& rules) {
  const int32_t pieceWidth = Above(rules.classify_piece_width, h),
                pieceHeight = AtLeast(rules.classify_piece_height, h);
  auto thin = [&](const Comp& c) {
    const int32_t w = Width(c.box), ht = Height(c.box);
    return c.kind != kSpeck && w < pieceWidth && ht >= pieceHeight && ht >= rules.classify_piece_slenderness * w;
  };
  RulePieces pieces;
  int32_t lowest = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(comps.size()); ++i) {
    if (!thin(comps[i])) continue;
    pieces.byTop.push_back(i);
    lowest = std::max(lowest, comps[i].box.bottom);
  }
  if (pieces.byTop.empty()) return pieces;
  // Counted into place: the pieces come in label order, so ties stay in it.
  pieces.byBottom = pieces.byTop;
  std::vector<int32_t> start, sorted;
  OrderByKey(pieces.byTop, lowest + 1, [&](int32_t k) { return comps[k].box.top; }, start, sorted);
  OrderByKey(pieces.byBottom, lowest + 1, [&](int32_t k) { return comps[k].box.bottom; }, start, sorted);
  pieces.used.assign(comps.size(), 0);
  return pieces;
}

// How far the next piece of a broken rule may lie from the rule so far, in pixels.
struct PieceReach {
  int32_t gap;      // beyond its end
  int32_t overlap;  // back over its end
};

// The free piece starting nearest below the end of a rule and reaching on past it, -1 when none
// starts within reach of the end.
int32_t PieceBelow(const std::vector<Comp>& comps, const RulePieces& pieces, const Box& end, PieceReach reach) {
  auto it = std::lower_bound(pieces.byTop.begin(), pieces.byTop.end(), end.bottom - reach.overlap,
                             [&](int32_t k, int32_t v) { return comps[k].box.top < v; });
  for (; it != pieces.byTop.end() && comps[*it].box.top <= end.bottom + reach.gap; ++it) {
    if (!pieces.used[*it] && comps[*it].box.bottom > end.bottom && OverlapX(comps[*it].box, end) > 0) return *it;
  }
  return -1;
}

// The free piece ending nearest above the top of a rule and reaching on past it, -1 when none
// ends within reach of the top.
int32_t PieceAbove(const std::vector<Comp>& comps, const RulePieces& pieces, const Box& end, PieceReach reach) {
  auto it = std::upper_bound(pieces.byBottom.begin(), pieces.byBottom.end(), end.top + reach.overlap,
                             [&](int32_t v, int32_t k) { return v < comps[k].box.bottom; });
  while (it != pieces.byBottom.begin()) {
    --it;
    if (comps[*it].box.bottom < end.top - reach.gap) break;
    if (!pieces.used[*it] && comps[*it].box.top < end.top && OverlapX(comps[*it].box, end) > 0) return *it;
  }
  return -1;
}

// A vertical rule printed or scanned in pieces: thin upright marks standing one above another
// on one line, each within a text height of the next, are one rule when together they are as
// long as a rule and one of them is taller than any letter. Each piece alone may be short
// enough to pass for a letter and carry a line across a column gap.
void JoinBrokenRules(std::vector<Comp>& comps, int32_t h, const Rules& rules) {
  RulePieces pieces = FindRulePieces(comps, h, rules);
  const PieceReach reach{Times(rules.classify_piece_gap, h), Times(rules.classify_piece_overlap, h)};
  std::vector<int32_t> chain;
  for (int32_t seed : pieces.byTop) {
    if (pieces.used[seed] || Ratio(Height(comps[seed].box), h) < rules.classify_piece_seed) continue;
    pieces.used[seed] = 1;
    chain.assign(1, seed);
    Box rule = comps[seed].box;
    auto take = [&](int32_t piece) {
      pieces.used[piece] = 1;
      chain.push_back(piece);
      rule = Union(rule, comps[piece].box);
    };
    // Down from the seed, piece after piece, then up from it.
    for (int32_t k = PieceBelow(comps, pieces, comps[seed].box, reach); k != -1;
         k = PieceBelow(comps, pieces, comps[k].box, reach)) {
      take(k);
    }
    for (int32_t k = PieceAbove(comps, pieces, comps[seed].box, reach); k != -1;
         k = PieceAbove(comps, pieces, comps[k].box, reach)) {
      take(k);
    }
    if (Ratio(Height(rule), h) >= rules.classify_rule_length) {
      for (int32_t k : chain) comps[k].kind = kSeparator;
    } else {
      for (size_t k = 1; k < chain.size(); ++k) pieces.used[chain[k]] = 0;
    }
  }
}

}  // namespace

void ClassifyComponents(std::vector<Comp>& comps, int32_t h, const Rules& rules) {
  // The rules as whole pixels at this text height: a side is shorter than `speck` pixels exactly
  // when it is shorter than classify_speck_size text heights, and so on.
  const int32_t speck = AtLeast(rules.classify_speck_size, h), small = AtLeast(rules.classify_small_size, h);
  const int32_t low = AtLeast(rules.classify_low_height, h), dashWidth = Above(rules.classify_dash_width, h);
  const int32_t ruleLength = AtLeast(rules.classify_rule_length, h);
  const int32_t ruleThickness = Above(rules.classify_rule_thickness, h);
  const int32_t largeHeight = Above(rules.classify_large_height, h), largeWidth = Above(rules.classify_large_width, h);
  const int32_t largeWideHeight = Above(rules.classify_large_wide_height, h);
  for (Comp& c : comps) {
    const int32_t w = Width(c.box), ht = Height(c.box);
    const int32_t longSide = std::max(w, ht), shortSide = std::min(w, ht);
    if (longSide < speck) {
      c.kind = kSpeck;
    } else if (longSide < small || (ht < low && w < low)) {
      // Dots, accents and commas: too small to stand for a line.
      c.kind = kSmall;
    } else if (ht < low && w < dashWidth) {
      c.kind = kDash;
    } else if (longSide >= ruleLength &&
               (shortSide < ruleThickness || longSide >= rules.classify_rule_slenderness * shortSide)) {
      // Long and thin against the text, or against itself (a rule that letters touch).
      c.kind = kSeparator;
    } else if (ht >= largeHeight || (w >= largeWidth && ht >= largeWideHeight)) {
      c.kind = kLarge;
    } else {
      c.kind = kText;
    }
  }
  JoinBrokenRules(comps, h, rules);
}

}  // namespace structure
}  // namespace inklayout
