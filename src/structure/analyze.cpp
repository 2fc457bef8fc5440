// The structure pipeline: working scale, components, non-text, lines, regions and reading order.
// Everything below the scale runs on the working image; results go back to page pixels at the end.
#include <algorithm>
#include <cmath>

#include "platform/counting_sort.h"
#include "structure/reduce.h"
#include "structure/stages.h"
#include "structure/structure.h"

namespace inklayout {
namespace structure {
namespace {

// Pages larger than this are measured after one reduction by two: their text is large enough
// to survive it, and the measure costs a quarter. Smaller pages are measured so only when their
// marks say it is safe (MeasureByTheTop).
constexpr int64_t kMeasureArea = 4000000;

struct Working {
  explicit Working(std::pmr::memory_resource* memory) : scratch(memory), halves{Bitmap(memory), Bitmap(memory)} {}
  std::pmr::memory_resource* scratch;  // where the reduced pages and the marks are kept
  Bitmap halves[2];
  const uint8_t* const* rows = nullptr;
  int32_t width = 0, height = 0, levels = 0;
};

// `w` as the page itself (its halves kept for the reductions to come).
void StartAt(Working& w, const uint8_t* const* rows, int32_t width, int32_t height) {
  w.rows = rows;
  w.width = width;
  w.height = height;
  w.levels = 0;
}

// Reduces `w` by two `times` more. False when memory ran out.
bool Reduce(Working& w, int32_t times) {
  for (int32_t k = 0; k < times; ++k) {
    Bitmap& next = w.halves[w.levels & 1];
    Bitmap made(w.scratch);
    if (!ReduceByTwo(w.rows, w.width, w.height, made)) return false;
    next = std::move(made);
    w.rows = next.rows.data();
    w.width = next.width;
    w.height = next.height;
    ++w.levels;
  }
  return true;
}

// A working pixel covers page pixels [x / factor, (x + 1) / factor): boxes grow outwards.
Box ToPage(const Box& b, double factor, int32_t width, int32_t height) {
  auto down = [factor](int32_t v, int32_t limit) {
    return static_cast<int32_t>(std::min<double>(std::floor(v / factor + 1e-9), limit));
  };
  auto up = [factor](int32_t v, int32_t limit) {
    return static_cast<int32_t>(std::min<double>(std::ceil(v / factor - 1e-9), limit));
  };
  return Box{down(b.left, width), down(b.top, height), up(b.right, width), up(b.bottom, height)};
}

// Hands a stage's boxes, in page pixels, to the caller's stage callback (when there is one).
template <typename Items, typename BoxOf, typename KindOf, typename GroupOf>
void ReportStage(const Options& options, const char* stage, const Items& items, double factor, int32_t width,
                 int32_t height, BoxOf boxOf, KindOf kindOf, GroupOf groupOf) {
  if (options.stageCallback == nullptr) return;
  std::vector<InkLayoutStageItem> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    const Box b = ToPage(boxOf(item), factor, width, height);
    out.push_back(InkLayoutStageItem{LayoutRect{b.left, b.top, b.right, b.bottom}, kindOf(item), groupOf(item)});
  }
  options.stageCallback(options.stageUser, stage, out.empty() ? nullptr : out.data(),
                        static_cast<int32_t>(out.size()));
}

bool PowerOfTwo(float scale) {
  for (int32_t k = 0; k <= 16; ++k) {
    if (scale == static_cast<float>(1.0 / (1 << k))) return true;
  }
  return false;
}

// The marks of the top third of a page's rows say whether to measure its half-size page: on
// the shared pages their height is the page's within a few pixels, or too few to measure.
constexpr int32_t kTopShare = 3;

// A mark of n page rows spans n / 2 to n / 2 + 1 rows of the half-size page, and marks a pixel
// or two apart merge there, so doubled half-size heights run high: on the shared pages by up to
// 6 px (by 17 px on one handwritten page, whose strokes merge). The half-size measure settles the
// scale when the scale is one reduction or more and the same down to 6 px below it.
constexpr int32_t kHalfSizeOverstatement = 6;

bool SettlesTheScale(int32_t halfHeight, const Options& options) {
  if (halfHeight <= 0) return false;
  const int32_t levels = ChooseScale(2 * halfHeight + 1, options).levels;
  return levels > 0 && ChooseScale(2 * halfHeight - kHalfSizeOverstatement, options).levels == levels;
}

// Measures a page of up to kMeasureArea and leaves in `work` and `comps` the page and the marks
// the working scale needs (or the page and its marks when it needs another reduction). The
// marks of the top third say whether the page is likely to be reduced; if so its half-size page
// is measured, and when that measure settles the scale, its marks are the working ones.
// Otherwise the scan of the page goes on from where it paused and the page is measured at full
// size. False when memory ran out.
bool MeasureByTheTop(const uint8_t* const* rows, int32_t width, int32_t height, const Options& options,
                     Working& work, std::vector<Comp>& comps, int32_t& h, ScaleChoice& scale) {
  ComponentScan scan(work.scratch);
  StartComponents(rows, width, height, scan);
  ScanComponents(scan, height / kTopShare);
  std::vector<Comp> top;
  CompletedComponents(scan, top);
  const int32_t topHeight = MeasureTextHeight(top, height, options.rules);
  if (topHeight > 0 && ChooseScale(topHeight, options).levels > 0) {
    if (!Reduce(work, 1)) return false;
    FindComponents(work.rows, work.width, work.height, comps, work.scratch);
    h = MeasureTextHeight(comps, work.height, options.rules);
    if (SettlesTheScale(h, options)) {
      scale = ChooseScale(h << work.levels, options);
      return true;
    }
  }
  std::vector<Comp> full;
  FinishComponents(scan, full);
  const int32_t fullHeight = MeasureTextHeight(full, height, options.rules);
  scale = ChooseScale(fullHeight, options);
  // The half-size marks, when they were found, serve a working scale of one half.
  if (scale.levels == 0 || work.levels == 0) {
    StartAt(work, rows, width, height);
    comps = std::move(full);
    h = fullHeight;
  }
  return true;
}

// The working scale of a page, and in `work` and `comps` the page and marks it was measured
// on (the marks of the working scale when they are those). False when memory ran out.
bool MeasureScale(const uint8_t* const* rows, int32_t width, int32_t height, const Options& options, Working& work,
                  std::vector<Comp>& comps, int32_t& h, ScaleChoice& scale) {
  if (options.scale > 0.0f || (options.forceResolution && options.resolution > 0)) {
    scale = ChooseScale(0, options);
    return true;
  }
  if (int64_t{width} * height > kMeasureArea) {
    if (!Reduce(work, 1)) return false;
    FindComponents(work.rows, work.width, work.height, comps, work.scratch);
    h = MeasureTextHeight(comps, work.height, options.rules);
    scale = ChooseScale(h << work.levels, options);
    return true;
  }
  return MeasureByTheTop(rows, width, height, options, work, comps, h, scale);
}

}  // namespace

int32_t WorkingScale(const uint8_t* const* rows, int32_t width, int32_t height, const Options& options, float& scale,
                     std::string& reason) {
  if (rows == nullptr || width <= 0 || height <= 0) return INKLAYOUT_BAD_ARGUMENT;
  if (!(options.scale >= 0.0f && options.scale <= 1.0f)) return INKLAYOUT_BAD_ARGUMENT;
  ScratchArena callArena(false);
  Working work(options.scratch != nullptr ? options.scratch : &callArena);
  StartAt(work, rows, width, height);
  std::vector<Comp> comps;
  int32_t h = 0;
  ScaleChoice choice;
  if (!MeasureScale(rows, width, height, options, work, comps, h, choice)) return INKLAYOUT_NO_MEMORY;
  const bool oneStep = options.scale > 0.0f && !PowerOfTwo(options.scale);
  scale = oneStep ? options.scale : static_cast<float>(1.0 / (1 << choice.levels));
  reason = choice.reason;
  return INKLAYOUT_OK;
}

namespace {

// The page at its working scale in `work` (`scaled` holds a page made in one step), its marks
// in `comps` and their text height in `h`; the scale also goes into `page`. INKLAYOUT_OK or
// INKLAYOUT_NO_MEMORY.
int32_t WorkingPage(const uint8_t* const* rows, int32_t width, int32_t height, const Options& options, Working& work,
                    Bitmap& scaled, std::vector<Comp>& comps, int32_t& h, double& factor, Page& page) {
  StartAt(work, rows, width, height);
  ScaleChoice scale;
  if (!MeasureScale(rows, width, height, options, work, comps, h, scale)) return INKLAYOUT_NO_MEMORY;
  if (options.scale > 0.0f && !PowerOfTwo(options.scale)) {
    // A factor that is no power of two is made in one step from the page.
    if (!ReduceByFactor(rows, width, height, options.scale, scaled)) return INKLAYOUT_NO_MEMORY;
    StartAt(work, scaled.rows.data(), scaled.width, scaled.height);
    factor = static_cast<double>(options.scale);
    comps.clear();
  } else {
    if (scale.levels < work.levels) {
      StartAt(work, rows, width, height);
      comps.clear();
    }
    if (scale.levels > work.levels) {
      if (!Reduce(work, scale.levels - work.levels)) return INKLAYOUT_NO_MEMORY;
      comps.clear();
    }
    factor = 1.0 / (1 << work.levels);
  }
  page.scale = static_cast<float>(factor);
  page.scaleReason = scale.reason;
  if (comps.empty()) {
    FindComponents(work.rows, work.width, work.height, comps, work.scratch);
    h = MeasureTextHeight(comps, work.height, options.rules);
  }
  // A page with too few marks to measure is taken to hold text of the assumed height, and no
  // text is higher than the page it is on (a measured height is an eighth of it at most).
  if (h <= 0) {
    const double assumed = std::min(options.rules.scale_assumed_text_px * factor, double(work.height));
    h = std::max(1, static_cast<int32_t>(assumed));
  }
  return INKLAYOUT_OK;
}

// Back to page pixels: text regions in reading order with their lines, then non-text. Each
// region's lines in one list grouped by region (in line order within each, as they come), then
// put in order of their tops within their region (lines of one top as the library's sort leaves
// them: a defined order for them would change the line order of many pages).
void ToPage(const std::vector<TextLine>& lines, const std::vector<Region>& regions, const std::vector<Region>& nonText,
            double factor, int32_t width, int32_t height, Page& page) {
  std::vector<int32_t> members(lines.size()), ends, sorted;
  for (size_t i = 0; i < lines.size(); ++i) members[i] = static_cast<int32_t>(i);
  OrderByKey(
      members, static_cast<int32_t>(regions.size()), [&lines](int32_t i) { return lines[i].region; }, ends, sorted);
  // Counted into place, ends[r] is where the lines of region r end in `members`.
  for (size_t r = 0; r < regions.size(); ++r) {
    const auto first = members.begin() + (r == 0 ? 0 : ends[r - 1]), last = members.begin() + ends[r];
    std::sort(first, last, [&](int32_t a, int32_t b) { return lines[a].box.top < lines[b].box.top; });
    Region out = regions[r];
    out.box = ToPage(out.box, factor, width, height);
    out.firstLine = static_cast<int32_t>(page.lines.size());
    out.lineCount = static_cast<int32_t>(last - first);
    page.regions.push_back(out);
    for (auto i = first; i != last; ++i) {
      const TextLine& made = lines[*i];
      Line line;
      line.box = ToPage(made.box, factor, width, height);
      line.region = static_cast<int32_t>(r);
      line.height = static_cast<int32_t>(made.height / factor + 0.5);
      page.lines.push_back(line);
    }
  }
  for (Region r : nonText) {
    r.box = ToPage(r.box, factor, width, height);
    r.order = -1;
    page.regions.push_back(r);
  }
}

}  // namespace

// The pipeline: the working page and its marks; the kinds of marks and the non-text; lines;
// regions and their reading order; back to page pixels. Each stage's result goes to the caller's
// stage callback, when there is one.
int32_t AnalyzeStructure(const uint8_t* const* rows, int32_t width, int32_t height, const Options& options,
                         Page& page) {
  if (rows == nullptr || width <= 0 || height <= 0) return INKLAYOUT_BAD_ARGUMENT;
  if (!(options.scale >= 0.0f && options.scale <= 1.0f)) return INKLAYOUT_BAD_ARGUMENT;
  page = Page();
  // Scratch: the caller's arena, kept from call to call, or one of this call's own. Declared
  // first, it outlives every block taken from it.
  ScratchArena callArena(false);
  ScratchArena* arena = options.scratch != nullptr ? options.scratch : &callArena;
  Working work(arena);
  Bitmap scaled(arena);
  std::vector<Comp> comps;
  int32_t h = 0;  // the text height of `comps`
  double factor = 1.0;
  const int32_t code = WorkingPage(rows, width, height, options, work, scaled, comps, h, factor, page);
  if (code != INKLAYOUT_OK) return code;

  auto boxOf = [](const auto& item) { return item.box; };
  auto none = [](const auto&) { return -1; };
  auto text = [](const auto&) { return 0; };
  ClassifyComponents(comps, h, options.rules);
  std::vector<Region> nonText;
  FindNonText(work.rows, work.width, work.height, comps, h, options.rules, nonText);
  ReportStage(options, "marks", comps, factor, width, height, boxOf, [](const Comp& c) { return c.kind; }, none);
  ReportStage(options, "nontext", nonText, factor, width, height, boxOf, [](const Region& r) { return r.kind; }, none);

  std::vector<TextLine> lines;
  BuildTextLines(work.rows, work.width, work.height, comps, h, options.rules, lines);
  ReportStage(options, "lines", lines, factor, width, height, boxOf, text, none);
  DropLinesOnSolidInk(work.rows, work.width, work.height, h, options.rules, lines);
  ReportStage(options, "lines_kept", lines, factor, width, height, boxOf, text, none);

  std::vector<Region> regions;
  BuildRegions(lines, nonText, h, work.width, work.height, options.rules, regions);
  ReportStage(options, "regions", regions, factor, width, height, boxOf, [](const Region& r) { return r.kind; },
              [](const Region& r) { return r.order; });

  ToPage(lines, regions, nonText, factor, width, height, page);
  return INKLAYOUT_OK;
}

}  // namespace structure
}  // namespace inklayout
