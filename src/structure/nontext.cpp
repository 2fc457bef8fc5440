// Non-text. Every measure is a multiple of the body text height h: text marks are about h high,
// a rule is long and thin, a large mark is either hollow (a frame, a scan border, a table's
// grid: it encloses what lies inside it) or solid (a picture, a drawing, or letters of large
// type standing in a row with others of their size).
#include <algorithm>

#include "platform/bits.h"
#include "structure/stages.h"

namespace inklayout {
namespace structure {
namespace {

// A large mark whose own ink covers less than this share of its inner part is hollow.
constexpr double kHollowInk = 0.05;
// A solid mark this many text heights across both ways is a picture.
constexpr int32_t kPictureSide = 6;
// The side of the square cells by which marks are found inside a box, in working pixels.
constexpr int32_t kCell = 64;
// A drawing printed in parts has many of them; letters of large type that stand apart from the
// rest of their line, or blots where worn type ran together, come in ones and twos.
constexpr int32_t kDrawingParts = 8;

// Ink in a box: single pixels at its ragged ends, 64 pixels at a time between them.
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

Box Inset(const Box& b, int32_t byX, int32_t byY) {
  return Box{b.left + byX, b.top + byY, b.right - byX, b.bottom - byY};
}

// A vertical rule printed or scanned in pieces: thin upright marks standing one above another
// on one line, each within a text height of the next, are one rule when together they are as
// long as a rule and one of them is taller than any letter. Each piece alone may be short
// enough to pass for a letter and carry a line across a column gap.
void JoinBrokenRules(std::vector<Comp>& comps, int32_t h) {
  auto thin = [&](const Comp& c) {
    const int32_t w = Width(c.box), ht = Height(c.box);
    return c.kind != kSpeck && w * 3 <= h && ht * 3 >= h && ht >= 2 * w;
  };
  std::vector<int32_t> byTop, byBottom;
  for (int32_t i = 0; i < static_cast<int32_t>(comps.size()); ++i) {
    if (thin(comps[i])) byTop.push_back(i);
  }
  if (byTop.empty()) return;
  byBottom = byTop;
  std::sort(byTop.begin(), byTop.end(), [&](int32_t a, int32_t b) {
    return comps[a].box.top != comps[b].box.top ? comps[a].box.top < comps[b].box.top : a < b;
  });
  std::sort(byBottom.begin(), byBottom.end(), [&](int32_t a, int32_t b) {
    return comps[a].box.bottom != comps[b].box.bottom ? comps[a].box.bottom < comps[b].box.bottom : a < b;
  });
  std::vector<uint8_t> used(comps.size(), 0);
  std::vector<int32_t> chain;
  for (int32_t seed : byTop) {
    if (used[seed] || Height(comps[seed].box) < 2 * h) continue;
    used[seed] = 1;
    chain.assign(1, seed);
    Box rule = comps[seed].box;
    // Down: the piece starting nearest below the end; up: the piece ending nearest above the top.
    for (Box end = rule;;) {
      auto it = std::lower_bound(byTop.begin(), byTop.end(), end.bottom - h / 2,
                                 [&](int32_t k, int32_t v) { return comps[k].box.top < v; });
      int32_t next = -1;
      for (; it != byTop.end() && comps[*it].box.top <= end.bottom + h; ++it) {
        if (!used[*it] && comps[*it].box.bottom > end.bottom && OverlapX(comps[*it].box, end) > 0) {
          next = *it;
          break;
        }
      }
      if (next == -1) break;
      used[next] = 1;
      chain.push_back(next);
      end = comps[next].box;
      rule = Union(rule, end);
    }
    for (Box end = comps[seed].box;;) {
      auto it = std::upper_bound(byBottom.begin(), byBottom.end(), end.top + h / 2,
                                 [&](int32_t v, int32_t k) { return v < comps[k].box.bottom; });
      int32_t next = -1;
      while (it != byBottom.begin()) {
        --it;
        if (comps[*it].box.bottom < end.top - h) break;
        if (!used[*it] && comps[*it].box.top < end.top && OverlapX(comps[*it].box, end) > 0) {
          next = *it;
          break;
        }
      }
      if (next == -1) break;
      used[next] = 1;
      chain.push_back(next);
      end = comps[next].box;
      rule = Union(rule, end);
    }
    if (Height(rule) >= 5 * h) {
      for (int32_t k : chain) comps[k].kind = kSeparator;
    } else {
      for (size_t k = 1; k < chain.size(); ++k) used[chain[k]] = 0;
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

void FindNonText(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps, int32_t h,
                 const Rules& /*rules*/, std::vector<Region>& nonText) {
  std::vector<int32_t> large;
  for (int32_t i = 0; i < static_cast<int32_t>(comps.size()); ++i) {
    if (comps[i].kind == kLarge) large.push_back(i);
  }
  // Marks by the square cell of their centre (a counting sort): those whose centre lies in a box
  // are found in the cells the box covers, and in a cell wholly inside it without a test. Only
  // large marks ask, so a page without any skips it. What is done with them adds up, so their
  // order does not matter.
  const int32_t across = (width + kCell - 1) / kCell, down = (height + kCell - 1) / kCell;
  auto cellOf = [&](int32_t k) {
    const Box& b = comps[k].box;
    return (b.top + b.bottom) / 2 / kCell * across + (b.left + b.right) / 2 / kCell;
  };
  std::vector<int32_t> cellStart, byCell;
  if (!large.empty()) {
    const size_t cells = static_cast<size_t>(across) * static_cast<size_t>(down);
    cellStart.assign(cells + 1, 0);
    for (int32_t k = 0; k < static_cast<int32_t>(comps.size()); ++k) ++cellStart[cellOf(k) + 1];
    for (size_t c = 0; c < cells; ++c) cellStart[c + 1] += cellStart[c];
    byCell.resize(comps.size());
    std::vector<int32_t> next(cellStart.begin(), cellStart.end() - 1);
    for (int32_t k = 0; k < static_cast<int32_t>(comps.size()); ++k) byCell[next[cellOf(k)]++] = k;
  }
  auto forInside = [&](const Box& box, auto visit) {
    const int32_t left = std::max(box.left, 0), right = std::min(box.right, width);
    const int32_t top = std::max(box.top, 0), bottom = std::min(box.bottom, height);
    if (left >= right || top >= bottom) return;
    for (int32_t cy = top / kCell; cy <= (bottom - 1) / kCell; ++cy) {
      for (int32_t cx = left / kCell; cx <= (right - 1) / kCell; ++cx) {
        const bool whole = cx * kCell >= box.left && (cx + 1) * kCell <= box.right && cy * kCell >= box.top &&
                           (cy + 1) * kCell <= box.bottom;
        const int32_t cell = cy * across + cx;
        for (int32_t n = cellStart[cell]; n < cellStart[cell + 1]; ++n) {
          if (whole || CentreInside(comps[byCell[n]].box, box)) visit(byCell[n]);
        }
      }
    }
  };
  // Hollow or solid: the ink in the inner half of the box, less what other marks put there.
  std::vector<uint8_t> hollow(comps.size(), 0);
  for (int32_t i : large) {
    const Box& b = comps[i].box;
    const Box inner = Inset(b, Width(b) / 4, Height(b) / 4);
    if (Area(inner) <= 0) continue;
    int64_t own = CountInk(rows, inner);
    forInside(inner, [&](int32_t k) {
      if (k != i) own -= comps[k].pixels;
    });
    hollow[i] = own < kHollowInk * Area(inner);
  }
  // A solid large mark beside another of about its height, on one row, is large type.
  for (int32_t i : large) {
    if (hollow[i]) continue;
    const Box& b = comps[i].box;
    const int32_t ht = Height(b);
    if (Width(b) > 3 * ht) continue;
    for (int32_t j : large) {
      if (j == i || hollow[j]) continue;
      const Box& o = comps[j].box;
      const int32_t oh = Height(o);
      if (oh * 4 < ht * 3 || ht * 4 < oh * 3 || Width(o) > 3 * oh) continue;
      const int32_t gap = std::max(o.left - b.right, b.left - o.right);
      if (gap > ht || OverlapY(b, o) * 10 < std::min(ht, oh) * 7) continue;
      comps[i].kind = kText;
      break;
    }
  }
  // A hollow mark holding more ink of drawings than of text is the frame of a figure; otherwise
  // it is a frame or border around text and only itself is noise. Inner frames are decided
  // first, and a figure found inside an outer frame no longer counts for it.
  std::vector<Box> figures;
  auto inFigure = [&](const Box& b) {
    for (const Box& f : figures) {
      if (CentreInside(b, f)) return true;
    }
    return false;
  };
  std::vector<int32_t> hollows;
  for (int32_t i : large) {
    if (hollow[i]) hollows.push_back(i);
  }
  std::sort(hollows.begin(), hollows.end(),
            [&](int32_t a, int32_t b) { return Area(comps[a].box) < Area(comps[b].box); });
  std::vector<uint8_t> taken(comps.size(), 0);
  for (int32_t i : hollows) {
    int64_t text = 0, drawing = 0;
    Box drawn{0, 0, 0, 0};
    forInside(comps[i].box, [&](int32_t k) {
      const Comp& other = comps[k];
      if (k == i) return;
      const bool isDrawing = other.kind == kLarge || other.kind == kSeparator;
      if (isDrawing) drawn = Area(drawn) == 0 ? other.box : Union(drawn, other.box);
      if (taken[k]) return;
      if (other.kind == kText || other.kind == kSmall) text += other.pixels;
      if (isDrawing) drawing += other.pixels;
    });
    Region r;
    r.box = comps[i].box;
    r.kind = drawing > text ? INKLAYOUT_REGION_FIGURE : INKLAYOUT_REGION_NOISE;
    // A frame around most of the page is the page's own edge or border: the figure, if it
    // holds one, is what its drawings cover.
    if (Area(comps[i].box) * 2 > int64_t{width} * height) {
      if (r.kind == INKLAYOUT_REGION_FIGURE) {
        Region figure;
        figure.box = drawn;
        figure.kind = INKLAYOUT_REGION_FIGURE;
        nonText.push_back(figure);
        figures.push_back(figure.box);
      }
      r.kind = INKLAYOUT_REGION_NOISE;
    }
    if (r.kind == INKLAYOUT_REGION_FIGURE) {
      figures.push_back(r.box);
    }
    if (!figures.empty()) forInside(figures.back(), [&](int32_t k) { taken[k] = 1; });
    taken[i] = 1;
    nonText.push_back(r);
  }
  // Solid marks within a text height of one another are parts of one drawing (the leaves and
  // stems of a plant, the pieces of an engraving) when there are many of them, together they
  // hold more ink than the text in their box and are as large as a picture: the drawing is one
  // figure, and takes the marks inside it (its labels, the hatching between its parts).
  std::vector<int32_t> solid;
  for (int32_t i : large) {
    if (comps[i].kind == kLarge && !hollow[i] && !inFigure(comps[i].box)) solid.push_back(i);
  }
  std::vector<int32_t> part(solid.size());
  for (size_t a = 0; a < solid.size(); ++a) part[a] = static_cast<int32_t>(a);
  auto whole = [&](int32_t a) {
    while (part[a] != a) a = part[a] = part[part[a]];
    return a;
  };
  for (size_t a = 0; a < solid.size(); ++a) {
    for (size_t b = a + 1; b < solid.size(); ++b) {
      const Box &x = comps[solid[a]].box, &y = comps[solid[b]].box;
      if (std::max(x.left - y.right, y.left - x.right) <= h && std::max(x.top - y.bottom, y.top - x.bottom) <= h) {
        part[whole(static_cast<int32_t>(b))] = whole(static_cast<int32_t>(a));
      }
    }
  }
  std::vector<Box> drawing(solid.size());
  std::vector<int32_t> pieces(solid.size(), 0);
  for (size_t a = 0; a < solid.size(); ++a) {
    const int32_t w = whole(static_cast<int32_t>(a));
    drawing[w] = pieces[w]++ == 0 ? comps[solid[a]].box : Union(drawing[w], comps[solid[a]].box);
  }
  std::vector<uint8_t> drawn(solid.size(), 0);
  for (size_t a = 0; a < solid.size(); ++a) {
    if (pieces[a] < kDrawingParts || std::min(Width(drawing[a]), Height(drawing[a])) < kPictureSide * h) continue;
    int64_t text = 0, ink = 0;
    forInside(drawing[a], [&](int32_t k) {
      if (comps[k].kind == kText || comps[k].kind == kSmall) text += comps[k].pixels;
      if (comps[k].kind == kLarge) ink += comps[k].pixels;
    });
    if (ink <= text) continue;
    drawn[a] = 1;
    Region r;
    r.box = drawing[a];
    r.kind = INKLAYOUT_REGION_FIGURE;
    nonText.push_back(r);
    figures.push_back(r.box);
  }
  for (size_t a = 0; a < solid.size(); ++a) {
    if (drawn[whole(static_cast<int32_t>(a))]) continue;
    Region r;
    r.box = comps[solid[a]].box;
    r.kind = INKLAYOUT_REGION_FIGURE;
    nonText.push_back(r);
    // A picture takes the marks inside its box; a smaller blot (ink that ran into the start of
    // a few lines) is reported but leaves the text around it alone.
    if (std::min(Width(r.box), Height(r.box)) >= kPictureSide * h) figures.push_back(r.box);
  }
  // Separators, and the marks that belong to a figure: each figure marks those whose centre lies
  // in it, so that a mark is not tried against every figure. The pieces of a vertical rule, one
  // above another within a text height, are one rule.
  std::vector<uint8_t> inside(comps.size(), 0);
  for (const Box& f : figures) forInside(f, [&](int32_t k) { inside[k] = 1; });
  std::vector<Box> upright;
  for (size_t k = 0; k < comps.size(); ++k) {
    Comp& c = comps[k];
    if (c.kind == kLarge) continue;
    if (inside[k]) {
      c.kind = kInFigure;
    } else if (c.kind == kSeparator) {
      if (Height(c.box) > Width(c.box)) {
        upright.push_back(c.box);
        continue;
      }
      Region r;
      r.box = c.box;
      r.kind = INKLAYOUT_REGION_SEPARATOR;
      nonText.push_back(r);
    }
  }
  std::sort(upright.begin(), upright.end(),
            [](const Box& a, const Box& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
  std::vector<uint8_t> joined(upright.size(), 0);
  for (size_t i = 0; i < upright.size(); ++i) {
    if (joined[i]) continue;
    Region r;
    r.box = upright[i];
    r.kind = INKLAYOUT_REGION_SEPARATOR;
    for (size_t j = i + 1; j < upright.size() && upright[j].top <= r.box.bottom + h; ++j) {
      if (joined[j] || OverlapX(upright[j], r.box) <= 0) continue;
      r.box = Union(r.box, upright[j]);
      joined[j] = 1;
    }
    nonText.push_back(r);
  }
}

// The dark border of a scan is nearly solid ink for several text heights, and its ragged rim
// breaks into small marks in a row. Three text heights beside a line are at most two thirds ink
// even under bold type or large display letters; a line of marks smaller than the body text with
// four fifths ink over them on any side is a piece of such a mass, not small type.
void DropLinesOnSolidInk(const uint8_t* const* rows, int32_t width, int32_t height, int32_t h,
                         const Rules& /*rules*/, std::vector<TextLine>& lines) {
  auto solid = [&](Box b) {  // four fifths ink
    b.left = std::max(b.left, 0);
    b.top = std::max(b.top, 0);
    b.right = std::min(b.right, width);
    b.bottom = std::min(b.bottom, height);
    return Area(b) > 0 && 10 * int64_t{CountInk(rows, b)} > 8 * Area(b);
  };
  size_t kept = 0;
  for (const TextLine& l : lines) {
    const Box& b = l.box;
    if (l.height < h &&
        (solid(Box{b.left, b.top - 3 * h, b.right, b.top}) || solid(Box{b.left, b.bottom, b.right, b.bottom + 3 * h}) ||
         solid(Box{b.left - 3 * h, b.top, b.left, b.bottom}) ||
         solid(Box{b.right, b.top, b.right + 3 * h, b.bottom}))) {
      continue;
    }
    lines[kept++] = l;
  }
  lines.resize(kept);
}

}  // namespace structure
}  // namespace inklayout
