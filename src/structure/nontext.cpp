// Non-text. Every measure is a multiple of the body text height h: text marks are about h high,
// a rule is long and thin, a large mark is either hollow (a frame, a scan border, a table's
// grid: it encloses what lies inside it) or solid (a picture, a drawing, or letters of large
// type standing in a row with others of their size). The large marks are told apart in that
// order: hollow or solid, large type, frames, drawings and pictures; then the marks inside a
// figure leave the text, and the rules become separators.
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/counting_sort.h"
#include "platform/union_find.h"
#include "structure/box_grid.h"
#include "structure/measure.h"
#include "structure/stages.h"

namespace inklayout {
namespace structure {
namespace {

// The side of the square cells by which marks are found inside a box, in working pixels. It is
// no rule: the marks found are the same whatever it is, and only the time to find them changes.
constexpr int32_t kCell = 64;

// The page and its marks, by the square cell of their centre: those whose centre lies in a box
// are found in the cells the box covers, and in a cell wholly inside it without a test. Only
// large marks ask, so a page without any has no cells. What is done with the marks found adds
// up, so their order does not matter.
struct MarksByCell {
  const uint8_t* const* rows;
  int32_t width, height;
  std::vector<Comp>& comps;
  int32_t across = 0;
  std::vector<int32_t> start = {};  // the marks of cell c are byCell[start[c]] .. byCell[start[c + 1] - 1]
  std::vector<int32_t> byCell = {};
};

void IndexByCell(MarksByCell& marks) {
  const int32_t across = (marks.width + kCell - 1) / kCell, down = (marks.height + kCell - 1) / kCell;
  const int32_t count = static_cast<int32_t>(marks.comps.size());
  marks.across = across;
  // Each mark is counted under the key of the cell after its own, so that the counts are left
  // holding where each cell starts.
  std::vector<int32_t> byCell(count), sorted(count);
  std::unique_ptr<int32_t[]> key(new int32_t[count]);  // written before read: no zeroing
  for (int32_t k = 0; k < count; ++k) {
    const Box& b = marks.comps[k].box;
    key[k] = (b.top + b.bottom) / 2 / kCell * across + (b.left + b.right) / 2 / kCell + 1;
    byCell[k] = k;
  }
  OrderByKey(
      byCell, across * down + 1, [&](int32_t k) { return key[k]; }, marks.start, sorted);
  marks.byCell = std::move(byCell);
}

// Calls visit(k) for each mark k whose centre lies in the box.
template <typename Visit>
void ForEachInside(const MarksByCell& marks, const Box& box, Visit&& visit) {
  const Box on = ClampTo(box, marks.width, marks.height);
  if (on.left >= on.right || on.top >= on.bottom) return;
  for (int32_t cy = on.top / kCell; cy <= (on.bottom - 1) / kCell; ++cy) {
    for (int32_t cx = on.left / kCell; cx <= (on.right - 1) / kCell; ++cx) {
      const bool whole = cx * kCell >= box.left && (cx + 1) * kCell <= box.right && cy * kCell >= box.top &&
                         (cy + 1) * kCell <= box.bottom;
      const int32_t cell = cy * marks.across + cx;
      for (int32_t n = marks.start[cell]; n < marks.start[cell + 1]; ++n) {
        if (whole || CentreInside(marks.comps[marks.byCell[n]].box, box)) visit(marks.byCell[n]);
      }
    }
  }
}

Box Inset(const Box& b, int32_t byX, int32_t byY) {
  return Box{b.left + byX, b.top + byY, b.right - byX, b.bottom - byY};
}

// Hollow or solid: the ink in the inner half of the box, less what other marks put there.
std::vector<uint8_t> FindHollow(const MarksByCell& marks, const std::vector<int32_t>& large, const Rules& rules) {
  std::vector<uint8_t> hollow(marks.comps.size(), 0);
  for (int32_t i : large) {
    const Box& b = marks.comps[i].box;
    const Box inner =
        ClampTo(Inset(b, Times(rules.nontext_hollow_inset, Width(b)), Times(rules.nontext_hollow_inset, Height(b))),
                marks.width, marks.height);
    if (Width(inner) <= 0 || Height(inner) <= 0) continue;
    int64_t own = CountInk(marks.rows, inner);
    ForEachInside(marks, inner, [&](int32_t k) {
      if (k != i) own -= marks.comps[k].pixels;
    });
    hollow[i] = own < rules.nontext_hollow_ink * Area(inner);
  }
  return hollow;
}

// Up to this many large marks, each is held against every other; more are filed in a grid of
// squares of a few text heights, and each held against those filed near it.
constexpr size_t kFewMarks = 64;
int32_t GridCell(int32_t h) { return std::max(1, 4 * std::min(h, 1 << 20)); }

// The bounds of some marks' boxes.
Box BoundsOf(const std::vector<Comp>& comps, const std::vector<int32_t>& marks) {
  Box bounds = marks.empty() ? Box{0, 0, 0, 0} : comps[marks[0]].box;
  for (int32_t i : marks) bounds = Union(bounds, comps[i].box);
  return bounds;
}

// A solid large mark beside another of about its height, on one row, is large type. Each mark's
// share of the rules is worked out once, in whole pixels, for the pairs to compare. Whether a
// mark has one beside it does not hang on which is found first, so that only the marks filed
// near it (within the gap across, and as far down as an overlap below nothing reaches) are
// looked at.
void FindLargeType(std::vector<Comp>& comps, const std::vector<int32_t>& large, const std::vector<uint8_t>& hollow,
                   int32_t h, const Rules& rules) {
  struct Letter {
    bool shaped;          // solid, and not too wide for a letter
    int32_t leastBeside;  // the lowest a letter beside it may be
    int32_t gapAbove;     // the least gap that parts it from one beside it
    int32_t overlap;      // how far one beside it overlaps it when it is the lower of the two
  };
  std::vector<Letter> letters(large.size(), Letter{false, 0, 0, 0});
  int32_t apart = 0;  // how far apart down two letters may stand, from the least overlap asked
  for (size_t a = 0; a < large.size(); ++a) {
    const Box& b = comps[large[a]].box;
    const int32_t ht = Height(b);
    if (hollow[large[a]] || Width(b) > rules.nontext_large_type_width * ht) continue;
    letters[a] = {true, AtLeast(rules.nontext_large_type_heights, ht), Above(rules.nontext_large_type_gap, ht),
                  AtLeast(rules.nontext_large_type_overlap, ht)};
    apart = std::max(apart, -letters[a].overlap);
  }
  auto besideOf = [&](size_t a, size_t o) {
    if (o == a || !letters[o].shaped) return false;
    const Box &b = comps[large[a]].box, &other = comps[large[o]].box;
    const int32_t ht = Height(b), oh = Height(other);
    if (oh < letters[a].leastBeside || ht < letters[o].leastBeside) return false;
    const int32_t gap = std::max(other.left - b.right, b.left - other.right);
    return gap < letters[a].gapAbove && OverlapY(b, other) >= letters[ht <= oh ? a : o].overlap;
  };
  const bool many = large.size() > kFewMarks;
  BoxGrid grid;
  if (many) {
    grid = MakeGrid(BoundsOf(comps, large), GridCell(h), large.size(),
                    [&](size_t a) { return letters[a].shaped ? &comps[large[a]].box : nullptr; });
  }
  for (size_t a = 0; a < large.size(); ++a) {
    if (!letters[a].shaped) continue;
    bool beside = false;
    if (many) {
      Near(grid, Grown(comps[large[a]].box, std::max(0, letters[a].gapAbove), apart),
           [&](int32_t o) { beside = beside || besideOf(a, static_cast<size_t>(o)); });
    } else {
      for (size_t o = 0; o < large.size() && !beside; ++o) beside = besideOf(a, o);
    }
    if (beside) comps[large[a]].kind = kText;
  }
}

// A hollow mark holding more ink of drawings than of text is the frame of a figure; otherwise
// it is a frame or border around text and only itself is noise. Inner frames are decided
// first, and a figure found inside an outer frame no longer counts for it.
void FindFrames(const MarksByCell& marks, const std::vector<int32_t>& large, const std::vector<uint8_t>& hollow,
                const Rules& rules, std::vector<Box>& figures, std::vector<Region>& nonText) {
  const std::vector<Comp>& comps = marks.comps;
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
    ForEachInside(marks, comps[i].box, [&](int32_t k) {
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
    r.kind = drawing > rules.nontext_frame_drawing_ink * text ? INKLAYOUT_REGION_FIGURE : INKLAYOUT_REGION_NOISE;
    // A frame around most of the page is the page's own edge or border: the figure, if it
    // holds one, is what its drawings cover (none, under a rule that makes a frame of no drawing
    // a figure's).
    if (Ratio(Area(comps[i].box), int64_t{marks.width} * marks.height) > rules.nontext_page_frame) {
      if (r.kind == INKLAYOUT_REGION_FIGURE && Area(drawn) > 0) {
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
    if (!figures.empty()) ForEachInside(marks, figures.back(), [&](int32_t k) { taken[k] = 1; });
    taken[i] = 1;
    nonText.push_back(r);
  }
}

// The solid large marks outside the figures found so far, grouped into drawings: marks within a
// text height of one another are parts of one.
struct Drawings {
  std::vector<int32_t> solid;   // the marks
  std::vector<int32_t> part;    // each mark's parent in its drawing's tree
  std::vector<Box> box;         // by a drawing's root: the box of its parts
  std::vector<int32_t> pieces;  // by a drawing's root: how many parts it has
};

// Each drawing's box and count of parts, by its root.
void GroupParts(const std::vector<Comp>& comps, Drawings& d) {
  const int32_t n = static_cast<int32_t>(d.solid.size());
  auto parentOf = [&](int32_t a) -> int32_t& { return d.part[a]; };
  d.box.resize(n);
  d.pieces.assign(n, 0);
  for (int32_t a = 0; a < n; ++a) {
    const int32_t w = FindRoot(parentOf, a);
    d.box[w] = d.pieces[w]++ == 0 ? comps[d.solid[a]].box : Union(d.box[w], comps[d.solid[a]].box);
  }
}

Drawings GroupDrawings(const std::vector<Comp>& comps, const std::vector<int32_t>& large,
                       const std::vector<uint8_t>& hollow, const std::vector<Box>& figures, int32_t h,
                       const Rules& rules) {
  auto inFigure = [&](const Box& b) {
    for (const Box& f : figures) {
      if (CentreInside(b, f)) return true;
    }
    return false;
  };
  Drawings d;
  for (int32_t i : large) {
    if (comps[i].kind == kLarge && !hollow[i] && !inFigure(comps[i].box)) d.solid.push_back(i);
  }
  const int32_t n = static_cast<int32_t>(d.solid.size());
  d.part.resize(n);
  for (int32_t a = 0; a < n; ++a) d.part[a] = a;
  auto parentOf = [&](int32_t a) -> int32_t& { return d.part[a]; };
  // The pairs are joined in the order of the marks, as the drawings' roots hang on that order;
  // among many marks, only those filed within reach of one can be its pairs.
  const int32_t reach = Times(rules.nontext_drawing_gap, h);
  auto join = [&](int32_t a, int32_t b) {
    const Box &x = comps[d.solid[a]].box, &y = comps[d.solid[b]].box;
    if (std::max(x.left - y.right, y.left - x.right) <= reach && std::max(x.top - y.bottom, y.top - x.bottom) <= reach)
      d.part[FindRoot(parentOf, b)] = FindRoot(parentOf, a);
  };
  if (d.solid.size() <= kFewMarks) {
    for (int32_t a = 0; a < n; ++a) {
      for (int32_t b = a + 1; b < n; ++b) join(a, b);
    }
    GroupParts(comps, d);
    return d;
  }
  const BoxGrid grid = MakeGrid(BoundsOf(comps, d.solid), GridCell(h), d.solid.size(),
                                [&](size_t k) { return &comps[d.solid[k]].box; });
  std::vector<int32_t> near;
  for (int32_t a = 0; a < n; ++a) {
    near.clear();
    Near(grid, Grown(comps[d.solid[a]].box, std::max(0, reach), std::max(0, reach)), [&](int32_t b) {
      if (b > a) near.push_back(b);
    });
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    for (int32_t b : near) join(a, b);
  }
  GroupParts(comps, d);
  return d;
}

// Solid marks within a text height of one another are parts of one drawing (the leaves and
// stems of a plant, the pieces of an engraving) when there are many of them, together they
// hold more ink than the text in their box and are as large as a picture: the drawing is one
// figure, and takes the marks inside it (its labels, the hatching between its parts). Every
// other solid mark is a figure of its own.
void FindDrawings(const MarksByCell& marks, const std::vector<int32_t>& large, const std::vector<uint8_t>& hollow,
                  int32_t h, const Rules& rules, std::vector<Box>& figures, std::vector<Region>& nonText) {
  const std::vector<Comp>& comps = marks.comps;
  Drawings d = GroupDrawings(comps, large, hollow, figures, h, rules);
  auto picture = [&](const Box& b) { return Ratio(std::min(Width(b), Height(b)), h) >= rules.nontext_picture_side; };
  const int32_t n = static_cast<int32_t>(d.solid.size());
  std::vector<uint8_t> drawn(n, 0);
  for (int32_t a = 0; a < n; ++a) {
    if (d.pieces[a] < rules.nontext_drawing_parts || !picture(d.box[a])) continue;
    int64_t text = 0, ink = 0;
    ForEachInside(marks, d.box[a], [&](int32_t k) {
      if (comps[k].kind == kText || comps[k].kind == kSmall) text += comps[k].pixels;
      if (comps[k].kind == kLarge) ink += comps[k].pixels;
    });
    if (ink <= rules.nontext_drawing_ink * text) continue;
    drawn[a] = 1;
    Region r;
    r.box = d.box[a];
    r.kind = INKLAYOUT_REGION_FIGURE;
    nonText.push_back(r);
    figures.push_back(r.box);
  }
  auto parentOf = [&](int32_t a) -> int32_t& { return d.part[a]; };
  for (int32_t a = 0; a < n; ++a) {
    if (drawn[FindRoot(parentOf, a)]) continue;
    Region r;
    r.box = comps[d.solid[a]].box;
    r.kind = INKLAYOUT_REGION_FIGURE;
    nonText.push_back(r);
    // A picture takes the marks inside its box; a smaller blot (ink that ran into the start of
    // a few lines) is reported but leaves the text around it alone.
    if (picture(r.box)) figures.push_back(r.box);
  }
}

// Separators, and the marks that belong to a figure: each figure marks those whose centre lies
// in it, so that a mark is not tried against every figure. The pieces of a vertical rule, one
// above another within a text height, are one rule.
void FindSeparators(MarksByCell& marks, const std::vector<Box>& figures, int32_t h, const Rules& rules,
                    std::vector<Region>& nonText) {
  std::vector<Comp>& comps = marks.comps;
  std::vector<uint8_t> inside(comps.size(), 0);
  for (const Box& f : figures) ForEachInside(marks, f, [&](int32_t k) { inside[k] = 1; });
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
  const int32_t reach = Times(rules.nontext_rule_gap, h);
  for (size_t i = 0; i < upright.size(); ++i) {
    if (joined[i]) continue;
    Region r;
    r.box = upright[i];
    r.kind = INKLAYOUT_REGION_SEPARATOR;
    for (size_t j = i + 1; j < upright.size() && upright[j].top <= r.box.bottom + reach; ++j) {
      if (joined[j] || OverlapX(upright[j], r.box) <= 0) continue;
      r.box = Union(r.box, upright[j]);
      joined[j] = 1;
    }
    nonText.push_back(r);
  }
}

}  // namespace

void FindNonText(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps, int32_t h,
                 const Rules& rules, std::vector<Region>& nonText) {
  MarksByCell marks{rows, width, height, comps};
  std::vector<int32_t> large;
  for (int32_t i = 0; i < static_cast<int32_t>(comps.size()); ++i) {
    if (comps[i].kind == kLarge) large.push_back(i);
  }
  std::vector<Box> figures;  // the boxes that take the marks inside them
  if (!large.empty()) {
    IndexByCell(marks);
    const std::vector<uint8_t> hollow = FindHollow(marks, large, rules);
    FindLargeType(comps, large, hollow, h, rules);
    FindFrames(marks, large, hollow, rules, figures, nonText);
    FindDrawings(marks, large, hollow, h, rules, figures, nonText);
  }
  FindSeparators(marks, figures, h, rules, nonText);
}

}  // namespace structure
}  // namespace inklayout
