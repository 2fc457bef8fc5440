// The stages of the structure pipeline and the records they hand to one another. Every measure
// is in pixels of the working image unless a name says otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "structure/allocator.h"
#include "structure/rules.h"
#include "structure/structure.h"

namespace inklayout {
namespace structure {

// What a component turned out to be.
enum CompKind : int32_t {
  kText = 0,       // a mark of text size, material for lines
  kSmall = 1,      // a dot, accent or punctuation mark: joins a line, never starts one
  kLarge = 2,      // too big for text at this scale: a figure, a frame or large type
  kSeparator = 3,  // a long thin rule
  kSpeck = 4,      // isolated noise
  kInFigure = 5,   // a mark inside a figure region
  kDash = 6,       // a flat mark of a letter's width or more: carries a line, sets no band
};

struct Comp {
  Box box;
  int32_t pixels = 0;
  int32_t kind = kText;
};

inline int32_t Width(const Box& b) { return b.right - b.left; }
inline int32_t Height(const Box& b) { return b.bottom - b.top; }
inline int64_t Area(const Box& b) { return int64_t{Width(b)} * Height(b); }
inline Box Union(const Box& a, const Box& b) {
  return Box{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top, a.right > b.right ? a.right : b.right,
             a.bottom > b.bottom ? a.bottom : b.bottom};
}
inline int32_t OverlapX(const Box& a, const Box& b) {
  return (a.right < b.right ? a.right : b.right) - (a.left > b.left ? a.left : b.left);
}
inline int32_t OverlapY(const Box& a, const Box& b) {
  return (a.bottom < b.bottom ? a.bottom : b.bottom) - (a.top > b.top ? a.top : b.top);
}
// Wholly inside (edges may meet).
inline bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}
// The centre (rounded down) inside.
inline bool CentreInside(const Box& inner, const Box& outer) {
  const int32_t cx = (inner.left + inner.right) / 2, cy = (inner.top + inner.bottom) / 2;
  return cx >= outer.left && cx < outer.right && cy >= outer.top && cy < outer.bottom;
}
// The part of a box on a page of that size (empty boxes stay empty, at the page's edge).
inline Box ClampTo(Box b, int32_t width, int32_t height) {
  b.left = b.left < 0 ? 0 : b.left;
  b.top = b.top < 0 ? 0 : b.top;
  b.right = b.right > width ? width : b.right;
  b.bottom = b.bottom > height ? height : b.bottom;
  return b;
}

// The 8-connected components of a packed page, every one of them (no size filter), in order
// of their first run.
void FindComponents(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps,
                    std::pmr::memory_resource* scratch = LibraryHeap());

// The same, found a band of rows at a time, so that a caller may look at the components of the
// rows above before it goes on. Not to be copied once started.
struct ComponentScan {
  explicit ComponentScan(std::pmr::memory_resource* scratch = LibraryHeap())
      : made(scratch), edgeRows(scratch), labelRows(scratch) {}
  const uint8_t* const* rows = nullptr;
  int32_t width = 0, height = 0;
  int32_t scanned = 0;  // rows scanned so far
  Vector<Comp> made;  // while scanning, a record's kind is its parent label
  size_t joined = 0;  // labels that joined another: made.size() - joined are roots
  Vector<int32_t> edgeRows, labelRows;  // two rows each: the row above and this row
  size_t places = 0;
  int32_t above = 0;  // which of the two rows is the row above
};
void StartComponents(const uint8_t* const* rows, int32_t width, int32_t height, ComponentScan& scan);
// Scans the rows up to `untilRow` (exclusive).
void ScanComponents(ComponentScan& scan, int32_t untilRow);
// The components that lie wholly in the rows scanned (a later row can reach none of them).
void CompletedComponents(const ComponentScan& scan, std::vector<Comp>& comps);
// Scans the rest of the page: every component, as FindComponents gives them.
void FinishComponents(ComponentScan& scan, std::vector<Comp>& comps);

// The height of body text: the most common height of letter-shaped marks, 0 when the page has
// too few of them.
int32_t MeasureTextHeight(const std::vector<Comp>& comps, int32_t pageHeight, const Rules& rules);

struct ScaleChoice {
  int32_t levels = 0;  // reductions by two
  double factor = 1.0;
  std::string reason;
};

// The working scale for a page whose body text is `textHeight` pixels high at full size.
ScaleChoice ChooseScale(int32_t textHeight, const Options& options);

// Sorts the components into text, small marks, large marks, separators and specks.
void ClassifyComponents(std::vector<Comp>& comps, int32_t textHeight, const Rules& rules);

// Figures, rules and frames among the large marks; marks inside a figure leave the text.
void FindNonText(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps,
                 int32_t textHeight, const Rules& rules, std::vector<Region>& nonText);

// Whole text lines from the text marks.
struct TextLine {
  Box box;
  int32_t height = 0;                   // the height of its body marks
  int32_t bandTop = 0, bandBottom = 0;  // mean top and bottom of its body marks
  int32_t count = 0;
  int32_t region = -1;
};
void BuildTextLines(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps,
                    int32_t textHeight, const Rules& rules, std::vector<TextLine>& lines);

// Lines of small marks lying against a solid mass of ink (the ragged rim of a scan's dark
// border) are bits of that mass, not text: they are dropped.
void DropLinesOnSolidInk(const uint8_t* const* rows, int32_t width, int32_t height, int32_t textHeight,
                         const Rules& rules, std::vector<TextLine>& lines);

// Text regions from lines, each line's `region` set; regions in reading order, their lines in
// order within them.
void BuildRegions(std::vector<TextLine>& lines, const std::vector<Region>& nonText, int32_t textHeight, int32_t width,
                  int32_t height, const Rules& rules, std::vector<Region>& regions);

}  // namespace structure
}  // namespace inklayout
