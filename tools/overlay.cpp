/*
 * Draws analysis results over a grey copy of the page and delivers them as PNG bytes or as a file.
 * DrawOverlay and DrawProfilesPlot each build a picture and hand it to EncodePng, which takes
 * ownership, frees it and reports a null picture as a failure to draw. DrawOverlay chooses by the
 * result's analysis between regions with their reading order and plain blocks. The Write functions
 * encode in memory first and touch the disk only once the bytes are complete.
 */
#include "overlay.h"

#include <leptonica/allheaders.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "image_io.h"

namespace inklayout_tool {
namespace {

// Ink dark grey on white, so that coloured boxes stand out.
Pix* GreyPage(const PackedPage& page) {
  // Goes from 1 bit to 8 bits, with paper at 255 and ink at 110, and then to 32 bits, which
  // coloured drawing needs. Each intermediate picture is freed here; the caller owns the result,
  // which is null if a step fails.
  Pix* binary = ToPix(page);
  if (binary == nullptr) return nullptr;
  Pix* grey = pixConvert1To8(nullptr, binary, 255, 110);
  pixDestroy(&binary);
  Pix* colour = grey != nullptr ? pixConvertTo32(grey) : nullptr;
  pixDestroy(&grey);
  return colour;
}

// Writes through a fresh temporary file beside the target (mkstemp: never an existing file or
// a link planted under a guessable name), so a failed write leaves no half-written picture.
bool WriteBytes(const std::vector<uint8_t>& bytes, const std::string& path, std::string& error) {
  const size_t slash = path.find_last_of('/');
  // The slash is kept, so "out/a.png" gives a temporary in "out/", while "a.png" gives one in the
  // current directory.
  std::string pattern = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".inklayout-XXXXXX";
  // mkstemp writes the chosen name back into its argument, so it needs a writable, zero-terminated
  // buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = "cannot write " + path;
    return false;
  }
  // mkstemp makes the file private; a picture gets the permissions any new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, which keeps the loop from running forever.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // close stands first so that it runs even after a failed write, and its own failure also
  // prevents the rename.
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(name.data(), path.c_str()) != 0) {
    unlink(name.data());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// The number sits just above the box's top-left corner (inside it at the top of the page).
void DrawNumber(Pix* pix, L_BMF* font, int number, int x, int y, l_uint32 colour) {
  // Without a font the boxes are still drawn, just without numbers.
  if (font == nullptr) return;
  const std::string text = std::to_string(number);
  // The table entry is taken as the height the text needs above its baseline. If it is 10, a box
  // at y 50 gets its baseline at 47, while one at y 5 has no room above and gets 17.
  const int baseline = y - 3 >= font->baselinetab[93] ? y - 3 : y + font->baselinetab[93] + 2;
  pixSetTextline(pix, font, text.c_str(), colour, std::max(0, x), baseline, nullptr, nullptr);
}

}  // namespace

namespace {

struct Colour {
  l_uint8 r, g, b;
};

void DrawBox(Pix* pix, int32_t left, int32_t top, int32_t right, int32_t bottom, int width, Colour c) {
  // Right and bottom are exclusive edges. An empty or reversed box is still drawn, one pixel wide
  // or high.
  Box* box = boxCreate(left, top, std::max(1, right - left), std::max(1, bottom - top));
  pixRenderBoxArb(pix, box, width, c.r, c.g, c.b);
  boxDestroy(&box);
}

// Red goes in the highest byte, as Leptonica lays out 32-bit pixels: {220, 0, 0} becomes
// 0xdc000000.
l_uint32 Packed(Colour c) { return (l_uint32{c.r} << 24) | (l_uint32{c.g} << 16) | (l_uint32{c.b} << 8); }

// Text regions in blue with their lines in green, figures in magenta, separators in orange,
// noise in grey; the reading order as a red polyline through the text regions' centres, each
// region numbered as in the documents.
void DrawStructure(Pix* pix, L_BMF* font, const PageResult& result, int line) {
  const Colour text{20, 90, 230}, lines{0, 160, 90}, figure{200, 0, 200}, separator{240, 120, 0}, noise{140, 140, 140},
      order{220, 0, 0};
  // Lines are drawn before the regions, so where edges coincide the region's outline stays
  // visible.
  for (const Region& r : result.regions)
    for (const TextLine& l : r.lines) DrawBox(pix, l.box.left, l.box.top, l.box.right, l.box.bottom, 1, lines);
  for (const Region& r : result.regions) {
    const Colour c = r.kind == RegionKind::Text        ? text
                     : r.kind == RegionKind::Figure    ? figure
                     : r.kind == RegionKind::Separator ? separator
                                                       : noise;
    DrawBox(pix, r.box.left, r.box.top, r.box.right, r.box.bottom, line, c);
  }
  // Pointers into result.regions, good only while that vector is unchanged. Regions with a
  // negative order have no place in the reading order and are left out.
  std::vector<const Region*> reading;
  for (const Region& r : result.regions)
    if (r.order >= 0) reading.push_back(&r);
  // Regions of equal order keep their sequence in the result, so the polyline is the same on each
  // run.
  std::stable_sort(reading.begin(), reading.end(),
                   [](const Region* a, const Region* b) { return a->order < b->order; });
  // Starts at the second region and joins it to the one before; fewer than two regions give no
  // line.
  for (size_t i = 1; i < reading.size(); ++i) {
    const Rect &a = reading[i - 1]->box, &b = reading[i]->box;
    pixRenderLineArb(pix, (a.left + a.right) / 2, (a.top + a.bottom) / 2, (b.left + b.right) / 2,
                     (b.top + b.bottom) / 2, std::max(1, line / 2), order.r, order.g, order.b);
  }
  // The number is the region's index in the result, not its order. Red marks regions in the
  // reading order, grey the others, and drawing them last keeps them on top.
  for (size_t i = 0; i < result.regions.size(); ++i) {
    const Region& r = result.regions[i];
    DrawNumber(pix, font, static_cast<int>(i), r.box.left, r.box.top, Packed(r.order >= 0 ? order : noise));
  }
}

Pix* DrawOverlay(const PackedPage& page, const PageResult& result) {
  Pix* pix = GreyPage(page);
  if (pix == nullptr) return nullptr;
  // Scales with the shorter side: 2400 pixels give a width of 4, while 1000 would give 1 and is
  // raised to 2.
  const int line = std::max(2, std::min(page.width, page.height) / 600);
  // Small numbers: they label the boxes without hiding the text.
  L_BMF* font = bmfCreate(nullptr, std::min(page.width, page.height) >= 1500 ? 12 : 8);
  // This branch frees the font itself because it returns before the shared clean-up below.
  if (result.analysis == Analysis::Structure) {
    DrawStructure(pix, font, result, line);
    bmfDestroy(&font);
    return pix;
  }
  for (size_t i = 0; i < result.blocks.size(); ++i) {
    const Block& b = result.blocks[i];
    Box* box = boxCreate(b.left, b.top, std::max(1, b.right - b.left), std::max(1, b.bottom - b.top));
    // Blue for text blocks, orange for tall ones.
    const l_uint8 r = b.tall ? 240 : 20, g = b.tall ? 120 : 90, bl = b.tall ? 0 : 230;
    pixRenderBoxArb(pix, box, line, r, g, bl);
    boxDestroy(&box);
    // The colours are already packed: 0xf0780000 is the same orange as a tall box, and 0xc8000000
    // is a dark red.
    DrawNumber(pix, font, static_cast<int>(i), b.left, b.top, b.tall ? 0xf0780000 : 0xc8000000);
  }
  bmfDestroy(&font);
  return pix;
}

Pix* DrawProfilesPlot(const PackedPage& page, const PageResult& result) {
  constexpr int kPlot = 240;
  Pix* pagePix = GreyPage(page);
  // The extra 240 pixels on the right hold the row profile, and those at the bottom hold the
  // column profile.
  Pix* canvas = pixCreate(page.width + kPlot, page.height + kPlot, 32);
  // Either picture may be missing; pixDestroy accepts a pointer to null, so both can be released
  // alike.
  if (pagePix == nullptr || canvas == nullptr) {
    pixDestroy(&pagePix);
    pixDestroy(&canvas);
    return nullptr;
  }
  // Makes the whole canvas white, since the page copied next covers only its top-left part.
  pixSetAll(canvas);
  pixRasterop(canvas, 0, 0, page.width, page.height, PIX_SRC, pagePix, 0, 0);
  pixDestroy(&pagePix);
  const float rowMax =
      result.rowProfile.empty() ? 0 : *std::max_element(result.rowProfile.begin(), result.rowProfile.end());
  const float columnMax =
      result.columnProfile.empty() ? 0 : *std::max_element(result.columnProfile.begin(), result.columnProfile.end());
  // The maximum must be positive because each bar is divided by it; an empty or all-zero profile
  // draws nothing.
  for (size_t y = 0; y < result.rowProfile.size() && rowMax > 0; ++y) {
    // The largest value gives a bar of 230 pixels and half of it 115, which leaves a margin inside
    // the 240.
    const int length = static_cast<int>(result.rowProfile[y] / rowMax * (kPlot - 10));
    if (length > 0)
      pixRenderLineArb(canvas, page.width + 5, static_cast<int>(y), page.width + 5 + length, static_cast<int>(y), 1, 30,
                       30, 200);
  }
  for (size_t x = 0; x < result.columnProfile.size() && columnMax > 0; ++x) {
    const int length = static_cast<int>(result.columnProfile[x] / columnMax * (kPlot - 10));
    if (length > 0)
      pixRenderLineArb(canvas, static_cast<int>(x), page.height + 5, static_cast<int>(x), page.height + 5 + length, 1,
                       30, 150, 30);
  }
  // Row peaks: red marks across the row plot.
  for (int32_t peak : result.rowPeaks)
    pixRenderLineArb(canvas, page.width, peak, page.width + kPlot - 1, peak, 2, 220, 0, 0);
  return canvas;
}

// Frees pix on success and failure alike, so callers must not use it afterwards. The name in what
// only completes the error message.
bool EncodePng(Pix* pix, const char* what, std::vector<uint8_t>& png, std::string& error) {
  if (pix == nullptr) {
    error = std::string("cannot draw the ") + what;
    return false;
  }
  l_uint8* data = nullptr;
  size_t size = 0;
  const bool ok = pixWriteMem(&data, &size, pix, IFF_PNG) == 0 && data != nullptr;
  pixDestroy(&pix);
  // Copied before Leptonica's buffer is released; png keeps its earlier contents when encoding
  // fails.
  if (ok) png.assign(data, data + size);
  lept_free(data);
  if (!ok) error = std::string("cannot encode the ") + what;
  return ok;
}

}  // namespace

bool OverlayPng(const PackedPage& page, const PageResult& result, std::vector<uint8_t>& png, std::string& error) {
  return EncodePng(DrawOverlay(page, result), "overlay", png, error);
}

bool ProfilesPlotPng(const PackedPage& page, const PageResult& result, std::vector<uint8_t>& png, std::string& error) {
  return EncodePng(DrawProfilesPlot(page, result), "profiles", png, error);
}

// A drawing or encoding failure stops before WriteBytes, so a picture already at path stays as it
// was.
bool WriteOverlay(const PackedPage& page, const PageResult& result, const std::string& path, std::string& error) {
  std::vector<uint8_t> png;
  return OverlayPng(page, result, png, error) && WriteBytes(png, path, error);
}

bool WriteProfilesPlot(const PackedPage& page, const PageResult& result, const std::string& path, std::string& error) {
  std::vector<uint8_t> png;
  return ProfilesPlotPng(page, result, png, error) && WriteBytes(png, path, error);
}

}  // namespace inklayout_tool
