// Connected components of a packed page: runs of ink row by row, each run joined to the runs of
// the row above that touch it (diagonals count), components merged through a union-find over
// labels. Only runs that start a component get a label, so the tables stay small. A row's runs
// come from the run finder the classic extraction uses, the fastest this processor runs.
#include <algorithm>
#include <climits>

#include "components/find_runs.h"
#include "platform/union_find.h"
#include "structure/stages.h"

namespace inklayout {
namespace structure {
namespace {

// While components are found, a record's kind holds its label's parent in the union-find, so
// that the look-up reads the record the run is about to widen.
int32_t Find(std::vector<Comp>& made, int32_t a) {
  return FindRoot([&made](int32_t i) -> int32_t& { return made[i].kind; }, a);
}

}  // namespace

void FindComponents(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps) {
  comps.clear();
  std::vector<Comp> made;
  // The runs of the row above and of this row: their edges, and each run's label.
  // A row has at most (width + 1) / 2 runs; the finder writes up to kEdgeSlack places past its
  // last edge, and the run that ends the row takes two.
  const size_t places = static_cast<size_t>(width) + 3 + kEdgeSlack;
  const RunFinder findRuns = ChosenRunFinder();
  const int64_t rowBytes = (int64_t{width} + 7) / 8;
  std::vector<int32_t> edgeRows(2 * places), labelRows(2 * (static_cast<size_t>(width) / 2 + 1));
  int32_t* aboveEdges = edgeRows.data();
  int32_t* edges = aboveEdges + places;
  int32_t* aboveLabels = labelRows.data();
  int32_t* labels = aboveLabels + labelRows.size() / 2;
  aboveEdges[0] = aboveEdges[1] = INT32_MAX;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t runs = findRuns(rows[y], 0, width, rowBytes, edges);
    // A run past every column ends the row, so that the searches below need no count.
    edges[2 * runs] = edges[2 * runs + 1] = INT32_MAX;
    int32_t first = 0;  // first run above that may still touch a run of this row
    for (int32_t r = 0; r < runs; ++r) {
      const int32_t left = edges[2 * r], right = edges[2 * r + 1];  // right exclusive
      while (aboveEdges[2 * first + 1] < left) ++first;
      int32_t label = -1;
      for (int32_t k = first; aboveEdges[2 * k] <= right; ++k) {
        const int32_t other = Find(made, aboveLabels[k]);
        if (label == -1) {
          label = other;
        } else if (other != label) {
          // The later label joins the earlier one, so a component keeps its first run's label.
          const int32_t keep = std::min(label, other), gone = std::max(label, other);
          made[gone].kind = keep;
          made[keep].box = Union(made[keep].box, made[gone].box);
          made[keep].pixels += made[gone].pixels;
          made[gone].pixels = 0;
          label = keep;
        }
      }
      if (label == -1) {
        label = static_cast<int32_t>(made.size());
        Comp c;
        c.box = Box{left, y, right, y + 1};
        c.kind = label;
        made.push_back(c);
      }
      // Rows come in order: the box only widens and reaches down to this row.
      Comp& c = made[label];
      c.box.left = std::min(c.box.left, left);
      c.box.right = std::max(c.box.right, right);
      c.box.bottom = y + 1;
      c.pixels += right - left;
      labels[r] = label;
    }
    std::swap(aboveEdges, edges);
    std::swap(aboveLabels, labels);
  }
  // Only the labels that stayed their own component's, in place: one list at the peak. Each is
  // text until it is sorted.
  size_t kept = 0;
  for (size_t i = 0; i < made.size(); ++i) {
    if (made[i].kind != static_cast<int32_t>(i)) continue;
    made[kept] = made[i];
    made[kept++].kind = kText;
  }
  made.resize(kept);
  comps = std::move(made);
}

}  // namespace structure
}  // namespace inklayout
