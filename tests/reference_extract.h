// A plain, column-by-column transcription of component extraction with a label buffer of one
// row, kept as the yardstick that the word-at-a-time, run-based scan must equal exactly.
#pragma once

#include <algorithm>
#include <vector>

#include "fixtures.h"

namespace inklayout_test {

// Finds connected ink in a rectangle one row at a time and returns the boxes that pass two size
// filters. A label buffer keeps, per column, the index of the component last seen there; a run of
// ink joins the components it touches in the row above, diagonals included, or may start one of
// its own. The list is then cleared of tiny boxes, a size bound is estimated from those left, and
// boxes too high for it are dropped. That bound is read and rewritten, so the result depends on
// the value the caller passes in.
struct ReferenceComponent {
  int32_t left, top, right, bottom, pixelCount;
  int status;
};

inline bool RefInk(const Page& p, int32_t x, int32_t y) { return p.Get(x, y); }

inline std::vector<Component> ReferenceExtract(const Page& page, inklayout::Rect r, int32_t& sizeLimit) {
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  std::vector<ReferenceComponent> list;
  std::vector<int32_t> labels(static_cast<size_t>(r.right - r.left), -1);
  auto L = [&](int32_t column) -> int32_t& { return labels[static_cast<size_t>(column - r.left)]; };
  for (int32_t y = r.top; y < r.bottom; ++y) {
    int32_t x = r.left;
    // Left of doneUpTo the labels belong to this row; from there on they still belong to the row
    // above.
    int32_t doneUpTo = r.left;
    while (true) {
      while (x < r.right && !RefInk(page, x, y)) ++x;
      if (x == r.right) break;
      int32_t j = x + 1;
      while (j < r.right && RefInk(page, j, y)) ++j;
      int32_t current = -1;
      for (int32_t c = std::max(x - 1, r.left); c <= std::min(j, r.right - 1); ++c) {
        const int32_t label = L(c);
        if (label == -1) continue;
        if (current == -1) {
          current = label;
          ReferenceComponent& k = list[label];
          k.left = std::min(k.left, x);
          k.right = std::max(k.right, j);
          k.bottom = y + 1;
          k.pixelCount += j - x;
        } else if (label != current) {
          const int32_t s = std::min(label, current);
          const int32_t b = std::max(label, current);
          ReferenceComponent& S = list[s];
          ReferenceComponent& B = list[b];
          S.left = std::min(S.left, B.left);
          S.right = std::max(S.right, B.right);
          S.top = std::min(S.top, B.top);
          S.bottom = y + 1;
          S.pixelCount += B.pixelCount;
          B.status = inklayout::Removed;
          for (int32_t u = S.left; u < doneUpTo; ++u)
            if (L(u) == b) L(u) = s;
          // Rewritten from c itself, not c + 1: the column right of the run keeps the row above.
          for (int32_t u = c; u < S.right; ++u)
            if (L(u) == b) L(u) = s;
          current = s;
        }
      }
      if (current == -1) {
        // A run of 4 or more pixels starts a component by itself; a shorter one needs ink touching
        // it in the next row, otherwise it is left out of all counts.
        bool starts = j - x > 3;
        if (!starts && y + 1 < r.bottom) {
          for (int32_t c = std::max(x - 1, 0); c <= std::min(j, r.right - 1); ++c) starts |= RefInk(page, c, y + 1);
        }
        if (starts) {
          list.push_back({x, y, j, y + 1, j - x, inklayout::Fresh});
          current = static_cast<int32_t>(list.size()) - 1;
        }
      }
      if (current != -1) {
        for (int32_t u = doneUpTo; u < x; ++u) L(u) = -1;
        for (int32_t u = x; u < j; ++u) L(u) = current;
        doneUpTo = j;
      }
      if (j == r.right) break;
      // Column j is blank, so the next run starts at j + 1 or later and its look to the left meets
      // a label of the row above, not of the run just done.
      x = j + 1;
    }
    for (int32_t u = doneUpTo; u < r.right; ++u) L(u) = -1;
  }
  for (ReferenceComponent& c : list)
    if (c.status != inklayout::Removed && (c.bottom - c.top) * (c.right - c.left) < 20) c.status = inklayout::Removed;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const ReferenceComponent& c) { return c.status == inklayout::Removed; }),
             list.end());

  // The size bound, with a histogram over every size.
  int32_t largest = 0;
  for (const ReferenceComponent& c : list) largest = std::max({largest, c.right - c.left, c.bottom - c.top});
  const int32_t n = largest + 3;
  std::vector<int32_t> hist(static_cast<size_t>(n), 0);
  std::vector<int> slope(static_cast<size_t>(n), 0);
  for (const ReferenceComponent& c : list) ++hist[static_cast<size_t>(std::max(c.right - c.left, c.bottom - c.top))];
  const int32_t e = std::min(n, 220);
  for (int32_t j = 11; j <= e - 2; ++j) {
    const int32_t p = hist[j - 1], q = hist[j], nx = hist[j + 1];
    slope[j] = (nx < p && p >= q) ? -1 : ((nx > p && nx >= q) ? 1 : 0);
  }
  // Six boxes of size 20 rise at 19 and fall at 21, so k is 20; the commonest size f is 20 too,
  // the bound min(30, 50) = 30 and the height limit 40. Without a peak the caller's bound carries
  // over.
  for (int32_t k = n - 2; k >= 1; --k) {
    if (slope[k - 1] == 1 && slope[k + 1] == -1) {
      sizeLimit = k;
      break;
    }
  }
  int32_t f = -1, best = 0;
  for (int32_t k = 13; k <= e - 3; ++k)
    if (hist[k] > best) {
      f = k;
      best = hist[k];
    }
  sizeLimit = std::min(sizeLimit + 10, f + 30);
  const int32_t limit = 4 * sizeLimit / 3;
  std::vector<Component> out;
  for (const ReferenceComponent& c : list)
    if (c.bottom - c.top <= limit) out.push_back({c.left, c.top, c.right, c.bottom, c.pixelCount});
  return out;
}

}  // namespace inklayout_test
