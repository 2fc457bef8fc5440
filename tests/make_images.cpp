// Writes test images in the formats the tool reads, from PBM pages: a PNG, a two-page G4 TIFF
// and a grey PNG. Usage: make_images OUTDIR PAGE1.pbm PAGE2.pbm
#include <leptonica/allheaders.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  setMsgSeverity(L_SEVERITY_NONE);
  const std::string dir = argv[1];
  PIX* first = pixRead(argv[2]);
  PIX* second = pixRead(argv[3]);
  if (first == nullptr || second == nullptr) return 1;
  int failed = 0;
  failed |= pixWrite((dir + "/first.png").c_str(), first, IFF_PNG);
  failed |= pixWriteTiff((dir + "/two-pages.tif").c_str(), first, IFF_TIFF_G4, "w");
  failed |= pixWriteTiff((dir + "/two-pages.tif").c_str(), second, IFF_TIFF_G4, "a");
  // Ink 40, paper 230: Otsu must give back exactly the 1-bit page.
  PIX* grey = pixConvert1To8(nullptr, first, 230, 40);
  failed |= pixWrite((dir + "/first-grey.png").c_str(), grey, IFF_PNG);
  pixDestroy(&grey);
  pixDestroy(&first);
  pixDestroy(&second);
  return failed != 0;
}
