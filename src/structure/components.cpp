// Connected components of a packed page: runs of ink row by row, each run joined to the runs of
// the row above that touch it (diagonals count), components merged through a union-find over
// labels. Only runs that start a component get a label, so the tables stay small. A row's runs
// are read off a table of edges byte by byte, with no branch on the pattern of the ink.
#include <algorithm>
#include <climits>

#include "platform/bits.h"
#include "structure/stages.h"

namespace inklayout {
namespace structure {
namespace {

// For each byte of edges (pixels that differ from the one before them), the places of its edges
// from the left (the unused places hold 8), and how many there are. The places are as wide as
// the edges they make, so that a byte's eight go out in a few wide adds and stores.
struct EdgeTable {
  int32_t at[256][8];
  uint8_t count[256];
  EdgeTable() {
    for (int b = 0; b < 256; ++b) {
      int n = 0;
      for (int k = 0; k < 8; ++k) at[b][k] = 8;
      for (int k = 0; k < 8; ++k)
        if (b & (0x80 >> k)) at[b][n++] = k;
      count[b] = static_cast<uint8_t>(n);
    }
  }
};
const EdgeTable kEdges;

// Extra room `edges` needs past the row's width + 1 places: each byte writes eight places,
// whatever its count, so that no branch depends on the pattern of its ink; and the run past the
// last that ends a row takes two.
constexpr int32_t kEdgeSlack = 8;

// The edges of the runs of one packed row, left to right, starts and ends alternating (an end is
// the first white pixel after a run, or the width). White and solid stretches go a word at a
// time. Returns the number of runs.
int32_t FindEdges(const uint8_t* row, int32_t width, int32_t* edges) {
  const int32_t bytes = (width + 7) / 8;
  const uint8_t lastMask = width % 8 == 0 ? 0xFF : static_cast<uint8_t>(0xFF00u >> (width % 8));
  int32_t n = 0;
  uint32_t before = 0;  // the last pixel of the byte before
  auto edgesOf = [&](int32_t j, uint32_t ink) {
    const uint32_t changes = (ink ^ ((ink >> 1) | (before << 7))) & 0xFFu;
    before = ink & 1u;
    const int32_t* at = kEdges.at[changes];
    for (int32_t k = 0; k < 8; ++k) edges[n + k] = 8 * j + at[k];
    n += kEdges.count[changes];
  };
  const int32_t whole = width % 8 == 0 ? bytes : bytes - 1;  // bytes without padding bits
  int32_t j = 0;
  for (; j + 8 <= whole; j += 8) {
    // A word of one colour that goes on from the pixel before it holds no edge: white or solid.
    if (LoadLittleEndian64(row + j) == 0 - uint64_t{before}) continue;
    for (int32_t k = 0; k < 8; ++k) edgesOf(j + k, row[j + k]);
  }
  for (; j < bytes; ++j) edgesOf(j, j == whole ? row[j] & lastMask : row[j]);
  if (n % 2 == 1) edges[n++] = width;
  return n / 2;
}

// While components are found, a record's kind holds its label's parent in the union-find, so
// that the look-up reads the record the run is about to widen.
int32_t Find(std::vector<Comp>& made, int32_t a) {
  while (made[a].kind != a) {
    made[a].kind = made[made[a].kind].kind;
    a = made[a].kind;
  }
  return a;
}

}  // namespace

void FindComponents(const uint8_t* const* rows, int32_t width, int32_t height, std::vector<Comp>& comps) {
  comps.clear();
  std::vector<Comp> made;
  // The runs of the row above and of this row: their edges, and each run's label.
  const size_t places = static_cast<size_t>(width) + 1 + kEdgeSlack;
  std::vector<int32_t> edgeRows(2 * places), labelRows(2 * (static_cast<size_t>(width) / 2 + 1));
  int32_t* aboveEdges = edgeRows.data();
  int32_t* edges = aboveEdges + places;
  int32_t* aboveLabels = labelRows.data();
  int32_t* labels = aboveLabels + labelRows.size() / 2;
  aboveEdges[0] = aboveEdges[1] = INT32_MAX;
  for (int32_t y = 0; y < height; ++y) {
    const int32_t runs = FindEdges(rows[y], width, edges);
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
