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

// Appends the runs of one packed row.
void FindRuns(const uint8_t* row, int32_t width, std::vector<Run>& runs) {
  const int32_t bytes = (width + 7) / 8;
  int32_t x = 0;
  while (x < width) {
    // Skip background a byte at a time where possible.
    int32_t byte = x >> 3;
    uint32_t bits = static_cast<uint32_t>(row[byte]) & (0xFFu >> (x & 7));
    while (bits == 0) {
      if (++byte >= bytes) return;
      bits = row[byte];
    }
    x = byte * 8 + (__builtin_clz(bits) - 24);
    if (x >= width) return;
    // Find the end of the ink: the first clear bit at or after x.
    uint32_t clear = ~static_cast<uint32_t>(row[byte]) & (0xFFu >> (x & 7)) & 0xFFu;
    while (clear == 0) {
      if (++byte >= bytes) break;
      clear = ~static_cast<uint32_t>(row[byte]) & 0xFFu;
    }
    int32_t end = byte >= bytes ? width : byte * 8 + (__builtin_clz(clear) - 24);
    if (end > width) end = width;
    runs.push_back(Run{x, end, -1});
    x = end;
  }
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
      Comp& c = made[label];
      c.box = Union(c.box, Box{run.left, y, run.right, y + 1});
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
