/* Uses the installed public header alone: analyses a small drawn page and checks the version. */
#include <inklayout/inklayout.h>
#include <stdio.h>
#include <string.h>

/* Draws one solid mark on a blank page, asks for its components and exits with 0 if the header's
   version number matches the library's and the one block found spans columns 8 to 32. */
int main(void) {
  static uint8_t bits[40][8];
  const uint8_t* rows[40];
  for (int y = 0; y < 40; ++y) {
    rows[y] = bits[y];
    /* Bytes 1 to 3 hold columns 8 to 31, hence the exclusive right edge of 32. */
    if (y >= 10 && y < 30) memset(bits[y] + 1, 0xFF, 3); /* a 24 x 20 mark */
  }
  LayoutRect region = {0, 0, 64, 40};
  BlockRect results[INKLAYOUT_MAX_RESULTS];
  LayoutRequest request;
  memset(&request, 0, sizeof request);
  request.width = 64;
  request.height = 40;
  request.rows = rows;
  request.region = &region;
  request.results = results;
  request.mode = INKLAYOUT_MODE_COMPONENTS;
  const int32_t code = AutoLayout(&request);
  printf("inklayout %s: code %d, found %d\n", inklayout_version_string(), code, request.foundCount);
  if (inklayout_version_number() != INKLAYOUT_VERSION_NUMBER) return 1;
  return code == INKLAYOUT_OK && request.foundCount == 1 && results[0].left == 8 && results[0].right == 32 ? 0 : 1;
}
