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
// that the look-up reads the record the run is about to widen. Most labels looked up are roots.
inline int32_t Find(Comp* made, int32_t a) {
  if (made[a].kind == a) return a;
  return FindRoot([made](int32_t i) -> int32_t& { return made[i].kind; }, a);
}

// Joins the components of labels `label` and `other` (roots) and returns the root kept: the later
// label joins the earlier one, so a component keeps its first run's label.
inline int32_t Join(Comp* made, int32_t label, int32_t other) {
  if (other == label) return label;
  const int32_t keep = std::min(label, other), gone = std::max(label, other);
  made[gone].kind = keep;
  made[keep].box = Union(made[keep].box, made[gone].box);
  made[keep].pixels += made[gone].pixels;
  made[gone].pixels = 0;
  return keep;
}

}  // namespace

void StartComponents(const uint8_t* const* rows, int32_t width, int32_t height, ComponentScan& scan) {
  scan.rows = rows;
  scan.width = width;
  scan.height = height;
  scan.scanned = 0;
  scan.made.clear();
  scan.joined = 0;
  // The runs of the row above and of this row: their edges, and each run's label. A row has at
  // most (width + 1) / 2 runs; the finder writes up to kEdgeSlack places past its last edge, and
  // the run that ends the row takes two.
  scan.places = static_cast<size_t>(width) + 3 + kEdgeSlack;
  scan.edgeRows.assign(2 * scan.places, 0);
  scan.labelRows.assign(2 * (static_cast<size_t>(width) / 2 + 1), 0);
  scan.above = 0;
  scan.edgeRows[0] = scan.edgeRows[1] = INT32_MAX;
}

void ScanComponents(ComponentScan& scan, int32_t untilRow) {
  Vector<Comp>& made = scan.made;
  const RunFinder findRuns = ChosenRunFinder();
  const int64_t rowBytes = (int64_t{scan.width} + 7) / 8;
  const size_t labelPlaces = scan.labelRows.size() / 2;
  int32_t* aboveEdges = scan.edgeRows.data() + scan.above * scan.places;
  int32_t* edges = scan.edgeRows.data() + (1 - scan.above) * scan.places;
  int32_t* aboveLabels = scan.labelRows.data() + scan.above * labelPlaces;
  int32_t* labels = scan.labelRows.data() + (1 - scan.above) * labelPlaces;
  const int32_t last = std::min(untilRow, scan.height);
  size_t joined = 0;
  for (int32_t y = scan.scanned; y < last; ++y) {
    const int32_t runs = findRuns(scan.rows[y], 0, scan.width, rowBytes, edges);
    // A run past every column ends the row, so that the searches below need no count.
    edges[2 * runs] = edges[2 * runs + 1] = INT32_MAX;
    Comp* records = made.data();
    const int32_t* above = aboveEdges;        // the first run above that may still touch a run of this row
    const int32_t* aboveLabel = aboveLabels;  // its label
    int32_t* label = labels;
    for (const int32_t *run = edges, *end = edges + 2 * runs; run != end; run += 2, ++label) {
      const int32_t left = run[0], right = run[1];  // right exclusive
      while (above[1] < left) {
        above += 2;
        ++aboveLabel;
      }
      if (above[0] > right) {
        // No run above touches it: the run starts a component of its own.
        *label = static_cast<int32_t>(made.size());
        made.push_back(Comp{Box{left, y, right, y + 1}, right - left, *label});
        records = made.data();
        continue;
      }
      int32_t root = *aboveLabel;
      Comp* c = records + root;  // the record of the label, widened below once it is the root's
      if (c->kind != root) {
        root = Find(records, root);
        c = records + root;
      }
      // The last run above that touches this run may touch the next one too; those before it end
      // left of this run's end.
      while (above[2] <= right) {
        above += 2;
        ++aboveLabel;
        const int32_t other = Find(records, *aboveLabel);
        joined += other != root;
        root = Join(records, root, other);
        c = records + root;
      }
      // Rows come in order: the box only widens and reaches down to this row.
      c->box.left = std::min(c->box.left, left);
      c->box.right = std::max(c->box.right, right);
      c->box.bottom = y + 1;
      c->pixels += right - left;
      *label = root;
    }
    std::swap(aboveEdges, edges);
    std::swap(aboveLabels, labels);
    scan.above = 1 - scan.above;
  }
  scan.scanned = std::max(scan.scanned, last);
  scan.joined += joined;
}

void CompletedComponents(const ComponentScan& scan, std::vector<Comp>& comps) {
  comps.clear();
  // A component with no run in the last row scanned meets no later row; at the page's end none
  // is left to meet.
  const int32_t reachable = scan.scanned < scan.height ? scan.scanned : INT32_MAX;
  for (size_t i = 0; i < scan.made.size(); ++i) {
    const Comp& c = scan.made[i];
    if (c.kind == static_cast<int32_t>(i) && c.box.bottom < reachable) comps.push_back(c);
  }
}

void FinishComponents(ComponentScan& scan, std::vector<Comp>& comps) {
  ScanComponents(scan, scan.height);
  const Vector<Comp>& made = scan.made;
  // Only the labels that stayed their own component's, so that the list the stages share is
  // allocated once. Each is text until it is sorted.
  const size_t kept = made.size() - scan.joined;
  // Every record is copied to the next free place and the place taken only when the label is a
  // root: about a quarter of the labels join another, too many for a branch to guess.
  comps.resize(kept);
  Comp* out = comps.data();
  size_t taken = 0;
  for (size_t i = 0; taken < kept; ++i) {
    out[taken] = made[i];
    out[taken].kind = kText;
    taken += made[i].kind == static_cast<int32_t>(i);
  }
}

void FindComponents(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps,
                    std::pmr::memory_resource* scratch) {
  ComponentScan scan(scratch);
  StartComponents(rows, width, height, scan);
  FinishComponents(scan, comps);
}

}  // namespace structure
}  // namespace inklayout
