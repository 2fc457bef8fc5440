// Development driver for the page-structure layer: analyses each PBM given, writes
// OUTDIR/<name>.page.xml (PAGE 2019: text regions with their lines, non-text regions and the
// reading order) and prints the milliseconds each page took.
//
//   structure_pages OUTDIR page.pbm...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "inklayout/inklayout.h"
#include "pbm.h"

namespace {

// The box's right and bottom are exclusive while the points written are pixels inside it, hence
// the minus one: a box from 10 to 20 is written as 10 and 19. The corners go clockwise from the
// top left.
void Coords(FILE* out, const LayoutRect& b) {
  const int r = b.right - 1, d = b.bottom - 1;
  std::fprintf(out, "<Coords points=\"%d,%d %d,%d %d,%d %d,%d\"/>", b.left, b.top, r, b.top, r, d, b.left, d);
}

// Text regions never get here, as WritePage handles them itself. A kind other than figure or
// separator falls to the default, so the XML still gets an element for it.
const char* KindElement(int32_t kind) {
  switch (kind) {
    case INKLAYOUT_REGION_FIGURE:
      return "ImageRegion";
    case INKLAYOUT_REGION_SEPARATOR:
      return "SeparatorRegion";
    default:
      return "NoiseRegion";
  }
}

// Makes two passes over the regions: first the reading order, then the regions themselves. Both
// name a region by its index in the array, so a reference "r3" in the first pass matches the id
// "r3" in the second. Returns false when the file cannot be opened or its closing fails.
bool WritePage(const std::string& path, const std::string& image, int32_t width, int32_t height,
               const InkLayoutStructure* s) {
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  const int32_t regionCount = inklayout_structure_region_count(s);
  const InkLayoutRegion* regions = inklayout_structure_regions(s);
  const InkLayoutLine* lines = inklayout_structure_lines(s);
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<PcGts xmlns=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15\">\n"
               "<Page imageFilename=\"%s\" imageWidth=\"%d\" imageHeight=\"%d\">\n",
               image.c_str(), width, height);
  std::fprintf(out, "<ReadingOrder><OrderedGroup id=\"ro\">\n");
  for (int32_t i = 0; i < regionCount; ++i) {
    if (regions[i].kind != INKLAYOUT_REGION_TEXT) continue;
    // The index written is the region's own place in the reading order, not its place in the
    // array; the two may differ.
    std::fprintf(out, "<RegionRefIndexed index=\"%d\" regionRef=\"r%d\"/>\n", regions[i].order, i);
  }
  std::fprintf(out, "</OrderedGroup></ReadingOrder>\n");
  for (int32_t i = 0; i < regionCount; ++i) {
    const InkLayoutRegion& r = regions[i];
    if (r.kind == INKLAYOUT_REGION_TEXT) {
      std::fprintf(out, "<TextRegion id=\"r%d\">", i);
      Coords(out, r.box);
      std::fprintf(out, "\n");
      for (int32_t k = r.firstLine; k < r.firstLine + r.lineCount; ++k) {
        std::fprintf(out, "<TextLine id=\"r%dl%d\">", i, k);
        Coords(out, lines[k].box);
        std::fprintf(out, "</TextLine>\n");
      }
      std::fprintf(out, "</TextRegion>\n");
    } else {
      std::fprintf(out, "<%s id=\"r%d\">", KindElement(r.kind), i);
      Coords(out, r.box);
      std::fprintf(out, "</%s>\n", KindElement(r.kind));
    }
  }
  std::fprintf(out, "</Page>\n</PcGts>\n");
  // Output is buffered, so a failed write may show up only when the file is closed; that is why
  // the close decides the result.
  return std::fclose(out) == 0;
}

// Turns "scans/a.pbm" into "a". Without a slash the search gives npos, which wraps to 0 and keeps
// the whole path; without ".pbm" the name stays as it is.
std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const size_t dot = name.rfind(".pbm");
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: structure_pages OUTDIR page.pbm...\n");
    return 2;
  }
  const std::string outDir = argv[1];
  std::vector<double> times;
  int failures = 0;
  for (int i = 2; i < argc; ++i) {
    inklayout_tool::PackedPage page;
    std::string error;
    if (!inklayout_tool::ReadPbmFile(argv[i], page, error)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
      ++failures;
      continue;
    }
    // Best of three, so that a page's time is not its first touch of the memory.
    double best = 1e30;
    InkLayoutStructure* result = nullptr;
    for (int run = 0; run < 3; ++run) {
      // Each run drops the result of the run before, so only the last one is left after the loop,
      // for WritePage and the printed counts. Clearing the pointer keeps a failed run from leaving
      // a freed result behind.
      inklayout_structure_free(result);
      result = nullptr;
      const auto start = std::chrono::steady_clock::now();
      const int32_t code =
          inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, nullptr, &result);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (code != INKLAYOUT_OK) {
        std::fprintf(stderr, "%s: code %d\n", argv[i], code);
        break;
      }
      best = std::min(best, ms);
    }
    // A failed run leaves the loop early. If it gave no result the page counts as failed, even
    // when an earlier run had succeeded and set a best time.
    if (result == nullptr) {
      ++failures;
      continue;
    }
    const std::string name = BaseName(argv[i]);
    // The image name in the XML is the bare name plus ".pbm", without the directory given on the
    // command line. A failed write is counted, but the page's time is still printed and kept for
    // the median.
    if (!WritePage(outDir + "/" + name + ".page.xml", name + ".pbm", page.width, page.height, result)) ++failures;
    std::printf("%-45s %8.2f ms  scale %.4f  %s  regions %d lines %d\n", name.c_str(), best,
                inklayout_structure_scale(result), inklayout_structure_scale_reason(result),
                inklayout_structure_region_count(result), inklayout_structure_line_count(result));
    times.push_back(best);
    inklayout_structure_free(result);
  }
  if (!times.empty()) {
    // The pages that failed analysis have no entry here. With four times the median is the third
    // smallest.
    std::sort(times.begin(), times.end());
    std::printf("median %.2f ms over %zu pages\n", times[times.size() / 2], times.size());
  }
  // A bad page does not stop the rest; it only turns the exit code to 1 at the end.
  return failures == 0 ? 0 : 1;
}
