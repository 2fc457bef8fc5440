// Connected components of a packed page: runs of ink row by row, each run joined to the runs of
// the row above that touch it (diagonals count), components merged through a union-find over
// labels. Only runs that start a component get a label, so the tables stay small.
#include <algorithm>

#include "structure/stages.h"

namespace inklayout {
namespace structure {
namespace {

struct Run {
  int32_t left, right, label;  // right exclusive
};

// The 64 pixels of a row from byte `at` on as one word, the leftmost in the top bit; bytes past
// the row's end read as background.
uint64_t LoadWord(const uint8_t* row, int32_t at, int32_t bytes) {
  uint64_t word = 0;
  if (at + 8 <= bytes) {
    for (int32_t k = 0; k < 8; ++k) word = (word << 8) | row[at + k];  // compilers make this one load and a swap
    return word;
  }
  for (int32_t k = 0; k < 8; ++k) word = (word << 8) | (at + k < bytes ? row[at + k] : 0u);
  return word;
}

// Appends the runs of one packed row, 64 pixels at a time: white words are skipped whole, and
// each run's ends are found by a bit scan.
void FindRuns(const uint8_t* row, int32_t width, std::vector<Run>& runs) {
  const int32_t bytes = (width + 7) / 8;
  const uint64_t all = ~uint64_t{0};
  int32_t open = -1;  // the left end of a run that reached the end of the previous word
  for (int32_t base = 0; base < width; base += 64) {
    uint64_t bits = LoadWord(row, base / 8, bytes);
    if (width - base < 64) bits &= all << (64 - (width - base));  // padding bits are not ink
    if (open >= 0) {
      if (bits == all) continue;
      const int32_t end = __builtin_clzll(~bits);
      runs.push_back(Run{open, base + end, -1});
      open = -1;
      bits &= all >> end;
    }
    while (bits != 0) {
      const int32_t start = __builtin_clzll(bits);
      const uint64_t white = ~bits & (all >> start);
      if (white == 0) {
        open = base + start;
        break;
      }
      const int32_t end = __builtin_clzll(white);
      runs.push_back(Run{base + start, base + end, -1});
      bits &= all >> end;
    }
  }
  if (open >= 0) runs.push_back(Run{open, width, -1});
}

int32_t Find(std::vector<int32_t>& parent, int32_t a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

}  // namespace

void FindComponents(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps) {
  comps.clear();
  std::vector<int32_t> parent;
  std::vector<Comp> made;
  std::vector<Run> above, current;
  for (int32_t y = 0; y < height; ++y) {
    current.clear();
    FindRuns(rows[y], width, current);
    size_t first = 0;  // first run above that may still touch a run of this row
    for (Run& run : current) {
      while (first < above.size() && above[first].right < run.left) ++first;
      int32_t label = -1;
      for (size_t k = first; k < above.size() && above[k].left <= run.right; ++k) {
        const int32_t other = Find(parent, above[k].label);
        if (label == -1) {
          label = other;
        } else if (other != label) {
          // The later label joins the earlier one, so a component keeps its first run's label.
          const int32_t keep = std::min(label, other), gone = std::max(label, other);
          parent[gone] = keep;
          made[keep].box = Union(made[keep].box, made[gone].box);
          made[keep].pixels += made[gone].pixels;
          made[gone].pixels = 0;
          label = keep;
        }
      }
      if (label == -1) {
        label = static_cast<int32_t>(made.size());
        parent.push_back(label);
        Comp c;
        c.box = Box{run.left, y, run.right, y + 1};
        made.push_back(c);
      }
      // Rows come in order: the box only widens and reaches down to this row.
      Comp& c = made[label];
      c.box.left = std::min(c.box.left, run.left);
      c.box.right = std::max(c.box.right, run.right);
      c.box.bottom = y + 1;
      c.pixels += run.right - run.left;
      run.label = label;
    }
    std::swap(above, current);
  }
  // Only the labels that stayed their own component's, in place: one list at the peak.
  size_t kept = 0;
  for (size_t i = 0; i < made.size(); ++i) {
    if (parent[i] == static_cast<int32_t>(i)) made[kept++] = made[i];
  }
  made.resize(kept);
  comps = std::move(made);
}

}  // namespace structure
}  // namespace inklayout
