// The tests a line's growth meets on its way: vertical rules, and white running down from a gap
// between columns.
#include <algorithm>
#include <vector>

#include "platform/bits.h"
#include "structure/line_parts.h"
#include "structure/measure.h"

namespace inklayout {
namespace structure {
namespace {

bool AnyInk(const uint8_t* row, const ByteSpan& span) {
  if (span.first > span.last) return false;
  if (span.first == span.last) return (row[span.first] & span.firstMask & span.lastMask) != 0;
  if ((row[span.first] & span.firstMask) || (row[span.last] & span.lastMask)) return true;
  for (int32_t x = span.first + 1; x < span.last; ++x)
    if (row[x] != 0) return true;
  return false;
}

}  // namespace

// A column gap: a white strip runs on from the gap between the end of the line and the next
// mark through the lines above and below (about five lines each way), as wide as half the gap
// at least, while there are lines of text on both sides of it there (so a short last line of a column
// paragraph does not join the next column). The strip may lie anywhere in the gap, as the edges
// of columns are ragged by a pixel or two. Word gaps do not line up so, and in letter-spaced
// type the white that runs through the gaps between the letters of other lines is narrower.
// `room` is the caller's, kept from one test to the next, as a page makes a thousand or more.
bool ColumnGap(const LinePage& page, const Rules& rules, int32_t lineRight, int32_t markLeft, int32_t top,
               int32_t bottom, std::vector<uint8_t>& room) {
  const uint8_t* const* rows = page.rows;
  const int32_t width = page.width, height = page.height, h = page.h;
  const int32_t pitch = Times(rules.line_gap_pitch, bottom - top);
  const int32_t from = std::max(lineRight, 0), to = std::min(markLeft, width);
  const int32_t strip = std::max(std::max(Count(rules.line_gap_strip_px), Times(rules.line_gap_strip, h) - 1),
                                 Times(rules.line_gap_strip_share, markLeft - lineRight));
  if (to - from < strip) return false;
  const int32_t reach = Times(rules.line_gap_beside, h);
  const int32_t together = Count(rules.line_gap_lines), oneSide = std::max(1, together - 1);
  const int32_t columnLines = Count(rules.line_gap_column_lines);
  // Text beside the strip: lines of it (runs of rows with ink, each half a text height at
  // least, so that specks do not count) on both sides, and two lines or more on one side at
  // least, so that the letters of one line of large type do not make a column on their own.
  auto lines = [&](int32_t left, int32_t right, int32_t y0, int32_t y1, int32_t most) {
    const ByteSpan span = SpanOf(left, right, width);
    int32_t count = 0, run = 0;
    for (int32_t y = std::max(y0, 0); y <= std::min(y1, height); ++y) {
      if (y < std::min(y1, height) && AnyInk(rows[y], span)) {
        ++run;
        continue;
      }
      if (run >= rules.line_gap_text_run * h && ++count >= most) break;
      run = 0;
    }
    return count;
  };
  auto beside = [&](int32_t left, int32_t right, int32_t y0, int32_t y1) {
    const int32_t before = lines(lineRight - reach, left, y0, y1, oneSide);
    if (before == 0) return false;
    const int32_t after = lines(right, markLeft + reach, y0, y1, oneSide);
    return after > 0 && before + after >= together;
  };
  // Columns on both sides: three lines beside the gap on each, most of the lines a pitch holds,
  // as word gaps of the last lines of a page or a paragraph may line up over the white below.
  auto columns = [&](int32_t left, int32_t right, int32_t y0, int32_t y1) {
    return lines(lineRight - reach, left, y0, y1, columnLines) >= columnLines &&
           lines(right, markLeft + reach, y0, y1, columnLines) >= columnLines;
  };
  // The columns of the gap that ink closes a pitch up and a pitch down; then runs of open ones.
  // Failing that, a pitch up or a pitch down alone, with columns of text on both sides there:
  // a heading, a rule or an ornament across both columns closes the gap on one side of their
  // lines only. The columns are kept as bits beside the row's bytes, those outside the gap
  // closed from the start, so that a row's ink closes them a byte at a time. Each side is read
  // once, and no further than it takes to close all but less than a strip.
  const int32_t n = to - from;
  const int32_t firstByte = from >> 3, lastByte = (to - 1) >> 3;
  const size_t bytes = static_cast<size_t>(lastByte - firstByte + 1);
  room.assign(3 * bytes, 0);  // the three sets: up, down and both
  uint8_t *up = room.data(), *down = up + bytes, *both = down + bytes;
  // A gap of eight bytes or fewer, with eight bytes of the row from its first, is read a word
  // to a row, its ink gathered a few rows at a time before the open columns are counted: the
  // count only decides whether to go on, never what the gap is.
  const bool inWord = bytes <= 8 && firstByte + 8 <= (width + 7) / 8;
  uint64_t inGap = 0;
  if (inWord) {
    for (size_t j = 0; j < bytes; ++j) inGap |= uint64_t{0xFF} << (8 * j);
    inGap &= ~(uint64_t{static_cast<uint8_t>(0xFF00u >> (from & 7))});
    inGap &= ~(uint64_t{static_cast<uint8_t>(0xFFu >> (((to - 1) & 7) + 1))} << (8 * (bytes - 1)));
  }
  auto closeByWords = [&](uint8_t* closed, int32_t y0, int32_t y1) {
    constexpr int32_t kRowsAtOnce = 8;
    uint64_t ink = 0;
    int32_t open = n;
    for (int32_t y = std::max(y0, 0), end = std::min(y1, height); y < end && open >= strip;) {
      for (const int32_t stop = std::min(y + kRowsAtOnce, end); y < stop; ++y)
        ink |= LoadLittleEndian64(rows[y] + firstByte);
      open = n - CountBits(ink & inGap);
    }
    for (size_t j = 0; j < bytes; ++j) closed[j] = static_cast<uint8_t>((ink | ~inGap) >> (8 * j));
    return open;
  };
  auto close = [&](uint8_t* closed, int32_t y0, int32_t y1) {
    if (inWord) return closeByWords(closed, y0, y1);
    closed[0] |= static_cast<uint8_t>(0xFF00u >> (from & 7));
    closed[bytes - 1] |= static_cast<uint8_t>(0xFFu >> (((to - 1) & 7) + 1));
    int32_t open = n;
    for (int32_t y = std::max(y0, 0); y < std::min(y1, height) && open >= strip; ++y) {
      const uint8_t* row = rows[y] + firstByte;
      for (size_t j = 0; j < bytes; ++j) {
        const uint32_t fresh = row[j] & ~closed[j] & 0xFFu;
        if (fresh == 0) continue;
        closed[j] = static_cast<uint8_t>(closed[j] | fresh);
        open -= CountBits(fresh);
      }
    }
    return open;
  };
  auto openRun = [&](const uint8_t* closed, auto textBeside) {
    for (int32_t x = 0, run = 0; x <= n; ++x) {
      if (x < n && !((closed[((from + x) >> 3) - firstByte] >> (7 - ((from + x) & 7))) & 1)) continue;
      if (x - run >= strip && textBeside(from + run, from + x)) return true;
      run = x + 1;
    }
    return false;
  };
  const bool upOpen = close(up, top - pitch, top) >= strip;
  const bool downOpen = close(down, bottom, bottom + pitch) >= strip;
  if (upOpen && downOpen) {
    int32_t open = n;
    for (size_t j = 0; j < bytes; ++j) {
      both[j] = static_cast<uint8_t>(up[j] | down[j]);
      open -= CountBits(both[j]);
    }
    // The bits outside the gap were closed on both sides and counted once.
    open += CountBits(static_cast<uint8_t>(0xFF00u >> (from & 7))) +
            CountBits(static_cast<uint8_t>(0xFFu >> (((to - 1) & 7) + 1)));
    if (open >= strip && openRun(both, [&](int32_t l, int32_t r) {
          return beside(l, r, top - pitch, top) || beside(l, r, bottom, bottom + pitch);
        }))
      return true;
  }
  return (upOpen && openRun(up, [&](int32_t l, int32_t r) { return columns(l, r, top - pitch, top); })) ||
         (downOpen && openRun(down, [&](int32_t l, int32_t r) { return columns(l, r, bottom, bottom + pitch); }));
}

VerticalRules FindVerticalRules(const std::vector<Comp>& comps, int32_t width) {
  VerticalRules found;
  for (const Comp& c : comps) {
    if (c.kind == kSeparator && Height(c.box) > Width(c.box)) found.boxes.push_back(c.box);
  }
  auto middle = [](const Box& r) { return (r.left + r.right) / 2; };
  std::sort(found.boxes.begin(), found.boxes.end(), [&](const Box& a, const Box& b) { return middle(a) < middle(b); });
  found.leftOf.assign(found.boxes.empty() ? 0 : static_cast<size_t>(width) + 1, 0);
  for (const Box& r : found.boxes) ++found.leftOf[middle(r) + 1];
  for (size_t x = 1; x < found.leftOf.size(); ++x) found.leftOf[x] += found.leftOf[x - 1];
  return found;
}

}  // namespace structure
}  // namespace inklayout
