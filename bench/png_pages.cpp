// 300-dpi PNG pages for the tool's batch, and what they cost without the tool.
//
//   png_pages make DIR PAGE.pbm...   writes DIR/NAME.png (1-bit) and DIR/NAME-grey.png (8-bit
//                                    grey) at 300 dpi for every page
//   png_pages time PAGE.png...       prints the milliseconds per page of Leptonica's pixRead of
//                                    the file plus the structure call on the page the tool
//                                    analyses (best of three each)
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image_io.h"
#include "inklayout/inklayout.h"

namespace {

double Milliseconds() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Stem(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.find_last_of('.'));
}

bool Write(Pix* pix, const std::string& path) {
  pixSetResolution(pix, 300, 300);
  return pixWrite(path.c_str(), pix, IFF_PNG) == 0;
}

int Make(const std::string& dir, int count, char** pages) {
  for (int i = 0; i < count; ++i) {
    Pix* page = pixRead(pages[i]);
    if (page == nullptr) {
      std::fprintf(stderr, "png_pages: cannot read %s\n", pages[i]);
      return 1;
    }
    Pix* grey = pixConvertTo8(page, 0);
    const bool ok = grey != nullptr && Write(page, dir + "/" + Stem(pages[i]) + ".png") &&
                    Write(grey, dir + "/" + Stem(pages[i]) + "-grey.png");
    pixDestroy(&grey);
    pixDestroy(&page);
    if (!ok) return 1;
  }
  return 0;
}

int Time(int count, char** pages) {
  double total = 0;
  for (int i = 0; i < count; ++i) {
    double read = 1e30, analyse = 1e30;
    for (int r = 0; r < 3; ++r) {
      const double start = Milliseconds();
      Pix* pix = pixRead(pages[i]);
      read = std::min(read, Milliseconds() - start);
      pixDestroy(&pix);
    }
    std::vector<inklayout_tool::DecodedPage> decoded;
    std::string error;
    if (!inklayout_tool::ReadPages(pages[i], inklayout_tool::BinarizeOptions(), decoded, error) || decoded.empty()) {
      std::fprintf(stderr, "png_pages: %s: %s\n", pages[i], error.c_str());
      return 1;
    }
    const inklayout_tool::PackedPage& page = decoded[0].page;
    InkLayoutStructureOptions options{};
    options.resolution = decoded[0].resolution;
    for (int r = 0; r < 3; ++r) {
      InkLayoutStructure* result = nullptr;
      const double start = Milliseconds();
      inklayout_structure_analyze(nullptr, page.rows.data(), page.width, page.height, &options, &result);
      analyse = std::min(analyse, Milliseconds() - start);
      inklayout_structure_free(result);
    }
    total += read + analyse;
  }
  std::printf("%.3f\n", total / count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  setMsgSeverity(L_SEVERITY_NONE);
  if (argc >= 4 && std::strcmp(argv[1], "make") == 0) return Make(argv[2], argc - 3, argv + 3);
  if (argc >= 3 && std::strcmp(argv[1], "time") == 0) return Time(argc - 2, argv + 2);
  std::fprintf(stderr, "usage: png_pages make DIR PAGE.pbm... | png_pages time PAGE.png...\n");
  return 2;
}
