// Text lines. Marks are taken from left to right; each joins the open line whose band (the mean
// top and bottom of its marks) it overlaps most, when the gap to that line's end is small
// against the text height. Small marks (dots, accents, commas) then join the line beside them,
// and lines that ended up overlapping on one row are joined.
#include <algorithm>

#include "structure/stages.h"

namespace inklayout {
namespace structure {
namespace {

struct Open {
  Box box;
  int64_t sumTop = 0, sumBottom = 0;
  int32_t count = 0;
  int32_t bandTop() const { return static_cast<int32_t>(sumTop / count); }
  int32_t bandBottom() const { return static_cast<int32_t>(sumBottom / count); }
};

// A word gap is well under the height of the text; in justified lines up to twice that. A column gap is more.
constexpr double kMaxGap = 2.5;

}  // namespace

void BuildTextLines(std::vector<Comp>& comps, int32_t h, std::vector<TextLine>& lines) {
  std::vector<int32_t> order;
  for (int32_t i = 0; i < static_cast<int32_t>(comps.size()); ++i) {
    if (comps[i].kind == kText) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return comps[a].box.left < comps[b].box.left; });

  std::vector<Open> open;
  std::vector<int32_t> active;  // indices of open lines that can still grow
  for (int32_t i : order) {
    Comp& c = comps[i];
    const int32_t ch = Height(c.box);
    int32_t best = -1;
    double bestScore = 0.0;
    size_t kept = 0;
    for (size_t k = 0; k < active.size(); ++k) {
      const Open& line = open[active[k]];
      const int32_t lh = line.bandBottom() - line.bandTop();
      const int32_t reach = static_cast<int32_t>(kMaxGap * std::max(std::max(lh, ch), h));
      // A line that ends further left than any later mark could reach is closed.
      if (line.box.right + 3 * reach < c.box.left) continue;
      active[kept++] = active[k];
      if (c.box.left - line.box.right > reach) continue;
      const Box band{line.box.left, line.bandTop(), line.box.right, line.bandBottom()};
      const int32_t overlap = OverlapY(c.box, band);
      const int32_t smaller = std::min(ch, lh);
      if (smaller <= 0 || overlap * 2 < smaller) continue;
      if (ch > 3 * lh || lh > 3 * ch) continue;
      const double score = double(overlap) / std::max(ch, lh);
      if (score > bestScore) {
        bestScore = score;
        best = active[k];
      }
    }
    active.resize(kept);
    if (best == -1) {
      best = static_cast<int32_t>(open.size());
      Open line;
      line.box = c.box;
      open.push_back(line);
      active.push_back(best);
    }
    Open& line = open[best];
    line.box = Union(line.box, c.box);
    line.sumTop += c.box.top;
    line.sumBottom += c.box.bottom;
    ++line.count;
    c.line = best;
  }

  lines.clear();
  lines.reserve(open.size());
  for (const Open& o : open) {
    TextLine l;
    l.box = o.box;
    l.height = o.bandBottom() - o.bandTop();
    l.bandTop = o.bandTop();
    l.bandBottom = o.bandBottom();
    l.count = o.count;
    lines.push_back(l);
  }

  // Small marks join the line whose band they touch or sit just above or below, within its span.
  for (Comp& c : comps) {
    if (c.kind != kSmall) continue;
    int32_t best = -1;
    int32_t bestDistance = 0;
    for (int32_t k = 0; k < static_cast<int32_t>(lines.size()); ++k) {
      const TextLine& l = lines[k];
      if (c.box.right < l.box.left - l.height / 2 || c.box.left > l.box.right + l.height / 2) continue;
      // Measured from the band, not the box, so that an accent goes to the letters under it
      // rather than to the descenders of the line above.
      const int32_t distance = std::max(0, std::max(l.bandTop - c.box.bottom, c.box.top - l.bandBottom));
      if (distance * 3 > l.height * 2) continue;
      if (best == -1 || distance < bestDistance) {
        best = k;
        bestDistance = distance;
      }
    }
    if (best != -1) {
      lines[best].box = Union(lines[best].box, c.box);
      c.line = best;
    }
  }
}

}  // namespace structure
}  // namespace inklayout
