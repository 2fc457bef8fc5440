// Rectangle helpers with the rules of the Win32 functions of the same names: right and bottom
// are exclusive, and a rectangle without width or height is empty.
#pragma once

#include <cstdint>

namespace inklayout {

struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

inline bool IsRectEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

inline void SetRect(Rect& r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  r = Rect{left, top, right, bottom};
}

// The bounding rectangle of a and b. An empty rectangle adds nothing; two empty ones give the
// all-zero rectangle. Returns whether the result is non-empty.
inline bool UnionRect(Rect& out, const Rect& a, const Rect& b) {
  const bool aEmpty = IsRectEmpty(a);
  const bool bEmpty = IsRectEmpty(b);
  if (aEmpty && bEmpty) {
    out = Rect{0, 0, 0, 0};
    return false;
  }
  if (aEmpty) {
    out = b;
    return true;
  }
  if (bEmpty) {
    out = a;
    return true;
  }
  out = Rect{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top, a.right > b.right ? a.right : b.right,
             a.bottom > b.bottom ? a.bottom : b.bottom};
  return true;
}

inline int64_t RectWidth(const Rect& r) { return int64_t{r.right} - r.left; }
inline int64_t RectHeight(const Rect& r) { return int64_t{r.bottom} - r.top; }

}  // namespace inklayout
