// The page structure on large pages drawn from a small input. The input is a seed and a few
// layout parameters: the page's size within a pixel budget (tall thin pages up to 2^18 rows,
// wide short ones), then a few layers of stacked text lines, stacked single words, tables,
// columns, noise, large marks and rules, each over a part of the page. A generator seeded from
// the input draws the glyphs, so a few dozen bytes describe a page of thousands of lines that
// no raw bitmap of fuzzing size can. The structure call runs with no context, a fresh one or
// one with rules changed to values from the input, the classic layout runs on the same page
// while it is cheap, and every result keeps its promises.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "structure_invariants.h"

namespace {

using inklayout_tool::PackedPage;

constexpr int32_t kMaxRows = 1 << 18;
constexpr int32_t kMaxColumns = 1 << 14;
// Pixels of the largest page: enough for 96 x 192,016 pages of 4,000 stacked words, few enough
// that the page and the call's memory stay within a few hundred megabytes under the sanitizers.
constexpr int64_t kPixelBudget = int64_t{20} << 20;
// The classic layout and the second structure call (the context's result against no context's)
// run on pages up to this size only: they are checks on the side, not the point.
constexpr int64_t kSideCheckBudget = int64_t{2} << 20;
// Pixels of noise on one page: pages of dense noise are the known slow case (tens of thousands
// of one-speck "lines"), and a page of 20 Mpx of them would take longer than a fuzzer waits.
constexpr int64_t kNoiseBudget = int64_t{2} << 20;

// splitmix64: the same page for the same seed on every machine.
struct Generator {
  uint64_t state;

  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int32_t Below(int32_t n) { return n <= 1 ? 0 : static_cast<int32_t>(Next() % static_cast<uint64_t>(n)); }
  int32_t Between(int32_t low, int32_t high) { return low + Below(high - low + 1); }
  bool Chance(int32_t perMille) { return Below(1000) < perMille; }
};

struct Area {
  int32_t left, top, right, bottom;  // right and bottom exclusive
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

// A value in [low, high] that an input of zeros leaves at `usual`, so that the zeros a fuzzer
// likes to write give an ordinary page rather than a degenerate one.
int32_t Around(FuzzInput& in, int32_t usual, int32_t low, int32_t high) {
  const uint32_t span = static_cast<uint32_t>(high - low + 1);
  return low + static_cast<int32_t>((in.Take(2) + static_cast<uint32_t>(usual - low)) % span);
}

// A size from 1 to `high`, spread evenly over its powers of two so that extremes come often;
// zeros give 2^usualBits.
int32_t LogSize(FuzzInput& in, int32_t usualBits, int32_t high) {
  const int32_t bits = static_cast<int32_t>((in.Take(1) + static_cast<uint32_t>(usualBits)) % 19);
  const int64_t low = int64_t{1} << bits;
  const int64_t size = low + in.Take(3) % low;
  return static_cast<int32_t>(std::min<int64_t>(size, high));
}

// A part of the page: an input of zeros gives the whole page.
Area TakeArea(FuzzInput& in, int32_t width, int32_t height) {
  Area a;
  a.left = static_cast<int32_t>(int64_t{width} * in.Take(1) / 256);
  a.top = static_cast<int32_t>(int64_t{height} * in.Take(1) / 256);
  a.right = a.left + static_cast<int32_t>(std::max<int64_t>(1, int64_t{width - a.left} * (256 - in.Take(1)) / 256));
  a.bottom = a.top + static_cast<int32_t>(std::max<int64_t>(1, int64_t{height - a.top} * (256 - in.Take(1)) / 256));
  return a;
}

// Sets the pixels [left, right) x [top, bottom), clipped to the page, a byte at a time inside.
void Fill(PackedPage& page, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, page.width), bottom = std::min(bottom, page.height);
  if (left >= right || top >= bottom) return;
  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* row = &page.bits[static_cast<size_t>(y) * page.bytesPerRow];
    int32_t x = left;
    for (; x < right && x % 8 != 0; ++x) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    if (right - x >= 8) {
      std::memset(row + x / 8, 0xFF, static_cast<size_t>((right - x) / 8));
      x += (right - x) / 8 * 8;
    }
    for (; x < right; ++x) row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  }
}

// A letter-like mark of x-height h at (x, baseline): a bar, a ring, a stem with a bowl, with an
// ascender or a descender now and then, so that the marks have the height classes of print.
int32_t DrawGlyph(PackedPage& page, Generator& g, int32_t x, int32_t baseline, int32_t h) {
  const int32_t w = std::max(1, h * g.Between(4, 9) / 10);
  const int32_t stroke = std::max(1, h / 6);
  int32_t top = baseline - h, bottom = baseline;
  const int32_t shape = g.Below(10);
  if (shape == 7) top -= h / 2;     // an ascender
  if (shape == 8) bottom += h / 3;  // a descender
  switch (shape % 3) {
    case 0:  // a ring
      Fill(page, x, top, x + w, top + stroke);
      Fill(page, x, bottom - stroke, x + w, bottom);
      Fill(page, x, top, x + stroke, bottom);
      Fill(page, x + w - stroke, top, x + w, bottom);
      break;
    case 1:  // a stem and a bowl
      Fill(page, x, top, x + stroke, bottom);
      Fill(page, x, baseline - h / 2, x + w, baseline - h / 2 + stroke);
      Fill(page, x + w - stroke, baseline - h / 2, x + w, bottom);
      break;
    default:  // a bar
      Fill(page, x, top, x + w, bottom);
      break;
  }
  return w;
}

struct TextStyle {
  int32_t height;     // x-height
  int32_t pitch;      // baseline to baseline
  int32_t wordGap;    // between words
  int32_t wordsEach;  // words in a line at most (1: a stack of single words)
};

TextStyle TakeTextStyle(FuzzInput& in) {
  TextStyle s;
  s.height = Around(in, 12, 1, 64);
  s.pitch = std::max(1, s.height * Around(in, 25, 5, 40) / 10);
  s.wordGap = std::max(1, s.height * Around(in, 8, 2, 30) / 10);
  s.wordsEach = Around(in, 8, 1, 40);
  return s;
}

// One word of 1 to 10 glyphs from x; returns where it ends.
int32_t DrawWord(PackedPage& page, Generator& g, int32_t x, int32_t baseline, int32_t right, int32_t h) {
  const int32_t letters = g.Between(1, 10);
  const int32_t letterGap = std::max(1, h / 6);
  for (int32_t i = 0; i < letters && x < right; ++i) x += DrawGlyph(page, g, x, baseline, h) + letterGap;
  return x;
}

// Lines of words stacked down the area, ragged on the right, with a short last line of a
// paragraph and a blank line between paragraphs now and then.
void DrawText(PackedPage& page, Generator& g, const Area& a, const TextStyle& s) {
  for (int32_t baseline = a.top + s.height + s.height / 2; baseline < a.bottom; baseline += s.pitch) {
    if (g.Chance(30)) continue;
    const int32_t words = g.Chance(100) ? g.Between(1, s.wordsEach) : s.wordsEach;
    int32_t x = a.left + (g.Chance(100) ? 2 * s.height : 0);
    for (int32_t w = 0; w < words && x < a.right - s.height; ++w)
      x = DrawWord(page, g, x, baseline, a.right, s.height) + s.wordGap;
  }
}

// Columns of text side by side with gutters, a rule in the gutters now and then.
void DrawColumns(PackedPage& page, Generator& g, FuzzInput& in, const Area& a) {
  const int32_t columns = Around(in, 2, 2, 12);
  const int32_t gutter = Around(in, 30, 1, 80);
  const TextStyle s = TakeTextStyle(in);
  const bool rules = in.Take(1) & 1;
  const int32_t width = std::max(1, (a.Width() - gutter * (columns - 1)) / columns);
  for (int32_t c = 0; c < columns; ++c) {
    const int32_t left = a.left + c * (width + gutter);
    if (left >= a.right) break;
    DrawText(page, g, Area{left, a.top, std::min(a.right, left + width), a.bottom}, s);
    if (rules && c > 0) Fill(page, left - gutter / 2, a.top, left - gutter / 2 + 1, a.bottom);
  }
}

// A grid of cells with or without its rules, most cells holding a word or a number.
void DrawTable(PackedPage& page, Generator& g, FuzzInput& in, const Area& a) {
  const int32_t rows = Around(in, 20, 1, 2000), columns = Around(in, 5, 1, 60);
  const int32_t thickness = Around(in, 1, 0, 4);
  const int32_t h = Around(in, 10, 2, 40);
  const int32_t cellWidth = std::max(1, a.Width() / columns), cellHeight = std::max(1, a.Height() / rows);
  for (int32_t r = 0; r <= rows && thickness > 0; ++r)
    Fill(page, a.left, a.top + r * cellHeight, a.right, a.top + r * cellHeight + thickness);
  for (int32_t c = 0; c <= columns && thickness > 0; ++c)
    Fill(page, a.left + c * cellWidth, a.top, a.left + c * cellWidth + thickness, a.bottom);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      if (g.Chance(200)) continue;
      const int32_t x = a.left + c * cellWidth + thickness + 2, y = a.top + r * cellHeight + (cellHeight + h) / 2;
      DrawWord(page, g, x, y, a.left + (c + 1) * cellWidth - 2, h);
    }
}

// Each pixel set with the given chance, a 64-bit draw per pixel, over as much of the area as
// the page's noise budget has left.
void DrawNoise(PackedPage& page, Generator& g, FuzzInput& in, const Area& a, int64_t& noiseLeft) {
  const uint64_t threshold = static_cast<uint64_t>(Around(in, 30, 1, 1000)) * (UINT64_MAX / 1000);
  const int32_t rows = static_cast<int32_t>(std::min<int64_t>(a.Height(), noiseLeft / a.Width()));
  noiseLeft -= int64_t{rows} * a.Width();
  for (int32_t y = a.top; y < a.top + rows; ++y)
    for (int32_t x = a.left; x < a.right; ++x)
      if (g.Next() < threshold) page.SetInk(x, y);
}

// Square dots of `dot` pixels every `step` pixels: one row of dots is drawn once and laid onto
// every row it covers, as a patch of a few megapixels holds millions of dots.
void DrawHalftone(PackedPage& page, const Area& a, int32_t step, int32_t dot) {
  std::vector<uint8_t> pattern(static_cast<size_t>(page.bytesPerRow), 0);
  for (int32_t x = a.left; x < a.right; ++x)
    if ((x - a.left) % step < dot) pattern[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
  for (int32_t y = a.top; y < a.bottom; ++y) {
    if ((y - a.top) % step >= dot) continue;
    uint8_t* row = &page.bits[static_cast<size_t>(y) * page.bytesPerRow];
    for (int32_t i = a.left / 8; i <= (a.right - 1) / 8; ++i) row[i] |= pattern[i];
  }
}

// Blocks, rings, discs and halftone patches of up to the whole area.
void DrawMarks(PackedPage& page, Generator& g, FuzzInput& in, const Area& a) {
  const int32_t marks = Around(in, 3, 1, 12);
  const int32_t largest = Around(in, 128, 1, 256);
  for (int32_t m = 0; m < marks; ++m) {
    const int32_t w = std::max(1, static_cast<int32_t>(int64_t{a.Width()} * g.Between(1, largest) / 256));
    const int32_t h = std::max(1, static_cast<int32_t>(int64_t{a.Height()} * g.Between(1, largest) / 256));
    const int32_t x = a.left + g.Below(a.Width() - w + 1), y = a.top + g.Below(a.Height() - h + 1);
    switch (g.Below(4)) {
      case 0:
        Fill(page, x, y, x + w, y + h);
        break;
      case 1: {
        const int32_t t = std::max(1, std::min(w, h) / 10);
        Fill(page, x, y, x + w, y + t);
        Fill(page, x, y + h - t, x + w, y + h);
        Fill(page, x, y, x + t, y + h);
        Fill(page, x + w - t, y, x + w, y + h);
        break;
      }
      case 2:  // an ellipse, a row span at a time
        for (int32_t yy = 0; yy < h; ++yy) {
          const double dy = (yy + 0.5) / h * 2.0 - 1.0;
          const int32_t half = static_cast<int32_t>(w / 2.0 * std::sqrt(std::max(0.0, 1.0 - dy * dy)));
          Fill(page, x + w / 2 - half, y + yy, x + w / 2 + half + 1, y + yy + 1);
        }
        break;
      default: {
        const int32_t step = g.Between(2, 8);
        DrawHalftone(page, Area{x, y, x + w, y + h}, step, g.Between(1, step));
        break;
      }
    }
  }
}

// Horizontal and vertical rules, thin and thick, long and short.
void DrawRules(PackedPage& page, Generator& g, FuzzInput& in, const Area& a) {
  const int32_t rules = Around(in, 8, 1, 64);
  const int32_t thickest = Around(in, 3, 1, 12);
  for (int32_t r = 0; r < rules; ++r) {
    const int32_t t = g.Between(1, thickest);
    const int32_t x = a.left + g.Below(a.Width()), y = a.top + g.Below(a.Height());
    if (g.Below(2) == 0) {
      Fill(page, x, y, x + g.Between(1, a.right - x), y + t);
    } else {
      Fill(page, x, y, x + t, y + g.Between(1, a.bottom - y));
    }
  }
}

// The page: its size from the input within the budget, then one to six layers.
PackedPage DrawPage(FuzzInput& in, Generator& g) {
  const int32_t height = LogSize(in, 11, kMaxRows);
  const int32_t width = LogSize(in, 10, static_cast<int32_t>(std::min<int64_t>(kMaxColumns, kPixelBudget / height)));
  PackedPage page(width, height);
  const int32_t layers = in.Range(1, 6);
  int64_t noiseLeft = kNoiseBudget;
  for (int32_t layer = 0; layer < layers; ++layer) {
    const int32_t kind = in.Range(0, 6);
    const Area a = TakeArea(in, width, height);
    switch (kind) {
      case 0: {  // stacked lines of words
        DrawText(page, g, a, TakeTextStyle(in));
        break;
      }
      case 1: {  // stacked single words
        TextStyle s = TakeTextStyle(in);
        s.wordsEach = 1;
        DrawText(page, g, a, s);
        break;
      }
      case 2:
        DrawTable(page, g, in, a);
        break;
      case 3:
        DrawColumns(page, g, in, a);
        break;
      case 4:
        DrawNoise(page, g, in, a, noiseLeft);
        break;
      case 5:
        DrawMarks(page, g, in, a);
        break;
      default:
        DrawRules(page, g, in, a);
        break;
    }
  }
  return page;
}

// Up to four rules changed on the context, each to a multiple of its default, to one of the
// values that break careless arithmetic, or to a raw value from the input.
void ChangeRules(FuzzInput& in, InkLayoutContext* context) {
  const int32_t count = inklayout_rule_count();
  if (count <= 0) std::abort();
  const int32_t changes = in.Range(1, 4);
  for (int32_t c = 0; c < changes; ++c) {
    const char* name = inklayout_rule_name(static_cast<int32_t>(in.Take(1) % static_cast<uint32_t>(count)));
    double value = 0;
    if (name == nullptr || inklayout_context_rule(context, name, &value) != INKLAYOUT_OK) std::abort();
    const double factors[] = {0.0, 0.5, 0.9, 1.1, 1.5, 2.0, 10.0, -1.0};
    const double extremes[] = {0.0, -5.0, 1e-9, 1e12, -1e300, 1e300, 0.5, 1.0};
    const uint32_t how = in.Take(1);
    if (how % 3 == 0) {
      value *= factors[(how / 3) % 8];
    } else if (how % 3 == 1) {
      value = extremes[(how / 3) % 8];
    } else {
      value = static_cast<int16_t>(in.Take(2)) / 16.0;
    }
    if (inklayout_context_set_rule(context, name, value) != INKLAYOUT_OK) std::abort();
    double read = NAN;
    if (inklayout_context_rule(context, name, &read) != INKLAYOUT_OK || read != value) std::abort();
  }
  // A value that is not finite is refused and changes nothing.
  const char* first = inklayout_rule_name(0);
  double before = 0, after = 0;
  inklayout_context_rule(context, first, &before);
  if (inklayout_context_set_rule(context, first, NAN) != INKLAYOUT_BAD_ARGUMENT ||
      inklayout_context_set_rule(context, first, INFINITY) != INKLAYOUT_BAD_ARGUMENT)
    std::abort();
  inklayout_context_rule(context, first, &after);
  if (std::memcmp(&before, &after, sizeof before) != 0) std::abort();
}

bool SameStructure(const InkLayoutStructure* a, const InkLayoutStructure* b) {
  const int32_t regions = inklayout_structure_region_count(a), lines = inklayout_structure_line_count(a);
  return regions == inklayout_structure_region_count(b) && lines == inklayout_structure_line_count(b) &&
         inklayout_structure_scale(a) == inklayout_structure_scale(b) &&
         (regions == 0 || std::memcmp(inklayout_structure_regions(a), inklayout_structure_regions(b),
                                      sizeof(InkLayoutRegion) * static_cast<size_t>(regions)) == 0) &&
         (lines == 0 || std::memcmp(inklayout_structure_lines(a), inklayout_structure_lines(b),
                                    sizeof(InkLayoutLine) * static_cast<size_t>(lines)) == 0);
}

// The classic layout of the whole page on a fresh context: every block on the page.
void CheckClassic(FuzzInput& in, const PackedPage& page) {
  FreshContext fresh;
  static BlockRect results[INKLAYOUT_MAX_BLOCKS];
  const LayoutRect region{0, 0, page.width, page.height};
  const int32_t mode = (in.Take(1) & 1) ? INKLAYOUT_MODE_COMPONENTS : INKLAYOUT_MODE_GENERAL;
  LayoutRequest request = PageRequest(page, region, results, mode);
  const int32_t code = inklayout_auto_layout_all(fresh.context, &request, INKLAYOUT_MAX_BLOCKS);
  if (code != INKLAYOUT_OK && code != INKLAYOUT_NO_BLOCK && code != INKLAYOUT_NO_MEMORY) std::abort();
  if (request.foundCount < 0 || request.foundCount > INKLAYOUT_MAX_BLOCKS) std::abort();
  if (code != INKLAYOUT_OK && request.foundCount != 0) std::abort();
  for (int32_t i = 0; code == INKLAYOUT_OK && i < request.foundCount; ++i) {
    const BlockRect& b = results[i];
    if (!InsidePage(LayoutRect{b.left, b.top, b.right, b.bottom}, page.width, page.height) || b.tall > 1) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  Generator g{in.Take(4)};
  const PackedPage page = DrawPage(in, g);
  const int64_t area = int64_t{page.width} * page.height;

  InkLayoutStructureOptions options{};
  const float scales[] = {0.0f, 0.0f, 1.0f, 0.5f, 0.25f, 0.125f};
  options.scale = scales[in.Take(1) % 6];
  const int32_t resolutions[] = {0, 300, 150, 600, 72, 1200};
  options.resolution = resolutions[in.Take(1) % 6];
  options.forceResolution = options.resolution > 0 && (in.Take(1) & 1);

  // 0: no context; 1: a fresh context, whose result must equal no context's; 2: rules changed.
  const uint32_t how = in.Take(1) % 3;
  FreshContext fresh;
  if (how == 2) ChangeRules(in, fresh.context);
  InkLayoutStructure* result = nullptr;
  const int32_t code = inklayout_structure_analyze(how == 0 ? nullptr : fresh.context, page.rows.data(), page.width,
                                                   page.height, &options, &result);
  if (code == INKLAYOUT_NO_MEMORY && result == nullptr) return 0;
  if (code != INKLAYOUT_OK) std::abort();
  CheckStructure(result, page.width, page.height);
  if (inklayout_context_size_bound(fresh.context) != 0) std::abort();
  if (how == 1 && area <= kSideCheckBudget) {
    InkLayoutStructure* alone = nullptr;
    if (inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, &options, &alone) ==
            INKLAYOUT_OK &&
        !SameStructure(result, alone))
      std::abort();
    inklayout_structure_free(alone);
  }
  inklayout_structure_free(result);
  if (area <= kSideCheckBudget) CheckClassic(in, page);
  return 0;
}
