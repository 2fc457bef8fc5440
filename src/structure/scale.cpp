// The working scale. The text marks of the page say how large its text is; the page is reduced
// by powers of two while its body text stays tall enough to keep the gaps between lines open.
// A resolution tag is only a hint: it is used when forced, and otherwise only reported.
#include <algorithm>
#include <cstdio>

#include "structure/stages.h"

namespace inklayout {
namespace structure {
namespace {

std::string Describe(const char* pattern, int32_t a, int32_t b) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b);
  return text;
}

}  // namespace

int32_t MeasureTextHeight(const std::vector<Comp>& comps, int32_t pageHeight, const Rules& rules) {
  // Letter-shaped marks: a few pixels high at least, not much wider than high, not page-sized,
  // not hollow. Their heights are counted by value (none is above the page's share), and the
  // median is read off the counts: the height sorting them would leave in the middle place.
  const int32_t highest = std::min(Times(rules.measure_page_share, std::max(pageHeight, 0)), std::max(pageHeight, 0));
  const double lowest = rules.measure_min_mark_px, widest = rules.measure_max_width, ink = rules.measure_min_ink;
  std::vector<int32_t> count(static_cast<size_t>(std::max(highest, 0)) + 1, 0);
  size_t marks = 0;
  for (const Comp& c : comps) {
    const int32_t w = Width(c.box), h = Height(c.box);
    if (h >= lowest && w <= widest * h && h <= highest && c.pixels >= ink * (double(w) * h)) {
      ++count[h];
      ++marks;
    }
  }
  if (marks == 0 || double(marks) < rules.measure_min_marks) return 0;
  size_t below = 0;
  for (int32_t h = 0;; ++h) {
    below += static_cast<size_t>(count[h]);
    if (below > marks / 2) return h;
  }
}

ScaleChoice ChooseScale(int32_t textHeight, const Options& options) {
  ScaleChoice choice;
  if (options.scale > 0.0f) {
    choice.factor = options.scale;
    for (double f = 1.0; f > options.scale * 1.000001 && choice.levels < 8; f /= 2) ++choice.levels;
    choice.reason = "scale requested";
    return choice;
  }
  if (options.forceResolution && options.resolution > 0) {
    const int32_t maxLevels = std::min(Count(options.rules.scale_max_reductions), 16);
    while (choice.levels < maxLevels && options.resolution / double(1 << (choice.levels + 1)) >=
                                            options.rules.scale_working_dpi * options.rules.scale_forced_share)
      ++choice.levels;
    choice.factor = 1.0 / (1 << choice.levels);
    choice.reason = Describe("resolution %d dpi forced; reduced by %d", options.resolution, 1 << choice.levels);
    return choice;
  }
  // A page with no tag is never tagged, whatever the lowest trusted resolution.
  const bool tagged = options.resolution > 0 && options.resolution >= options.rules.scale_lowest_trusted_dpi;
  if (textHeight <= 0) {
    if (!tagged) {
      choice.reason = "too few marks to measure; analysed at full size";
      return choice;
    }
    // Nothing to measure: the tag is all there is.
    Options forced = options;
    forced.forceResolution = true;
    choice = ChooseScale(0, forced);
    choice.reason =
        Describe("too few marks to measure; resolution %d dpi; reduced by %d", options.resolution, 1 << choice.levels);
    return choice;
  }
  const int32_t maxLevels = std::min(Count(options.rules.scale_max_reductions), 16);
  while (choice.levels < maxLevels && textHeight / (2 << choice.levels) >= options.rules.scale_min_text_px)
    ++choice.levels;
  choice.factor = 1.0 / (1 << choice.levels);
  choice.reason = Describe("text height %d px; reduced by %d", textHeight, 1 << choice.levels);
  if (options.resolution > 0 && !tagged) {
    choice.reason += Describe("; resolution tag %d dpi ignored", options.resolution, 0);
  } else if (tagged) {
    // Printed text marks are about 2 to 12 points high (small print to large body type); a tag
    // that puts them outside that says nothing about this page.
    const double points = textHeight * 72.0 / options.resolution;
    choice.reason +=
        points >= options.rules.scale_lowest_mark_points && points <= options.rules.scale_highest_mark_points
            ? Describe("; agrees with the resolution tag of %d dpi", options.resolution, 0)
            : Describe("; resolution tag %d dpi ignored: far from the marks", options.resolution, 0);
  }
  return choice;
}

}  // namespace structure
}  // namespace inklayout
