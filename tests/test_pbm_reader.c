/* The C programs' PBM reader on a table of files, and on the bundled pages given as arguments:
 * the same acceptances and the same bits as the C++ reader's tests. */
#include <stdio.h>
#include <string.h>

#include "pbm_reader.h"

/* For a refused file (ok 0) the size and bits are placeholders that are not compared. */
typedef struct {
  const char* data;
  size_t size;
  int ok;
  int32_t width, height;
  const char* bits;
} Case;

/* Fills both data and size. sizeof counts embedded zero bytes, where strlen would stop short, and
   the 1 taken off is the literal's terminator. */
#define FILE_BYTES(s) s, sizeof(s) - 1

int main(int argc, char** argv) {
  static const Case cases[] = {
      {FILE_BYTES("P4\n9 2\n\xff\x80\x00\x7f"), 1, 9, 2, "\xff\x80\x00\x7f"},
      {FILE_BYTES("P4 # a comment\n3\n# another\n1 \xa0"), 1, 3, 1, "\xa0"},
      {FILE_BYTES("P1\n3 2\n1 0 1\n0 1 0\n"), 1, 3, 2, "\xa0\x40"},
      {FILE_BYTES("P1 3 1 101"), 1, 3, 1, "\xa0"},
      {FILE_BYTES(""), 0, 0, 0, ""},
      {FILE_BYTES("P5\n1 1\n\x00"), 0, 0, 0, ""},
      {FILE_BYTES("P4\n8\n"), 0, 0, 0, ""},
      {FILE_BYTES("P4\n0 3\n"), 0, 0, 0, ""},
      {FILE_BYTES("P4\n16 2\n\x00\x00\x00"), 0, 0, 0, ""},
      {FILE_BYTES("P1\n2 1\n1"), 0, 0, 0, ""},
      {FILE_BYTES("P4\n99999999999 1\n"), 0, 0, 0, ""},
  };
  int passed = 0, failed = 0, i;
  for (i = 0; i < (int)(sizeof cases / sizeof cases[0]); ++i) {
    const Case* c = &cases[i];
    PbmPage page;
    const int ok = PbmParse((const uint8_t*)c->data, c->size, &page);
    int good = ok == c->ok;
    if (good && ok) {
      const size_t bytes = (size_t)page.bytesPerRow * (size_t)page.height;
      /* Dimensions go first, so memcmp never runs over expected bits meant for another size.
         Padding bits count too: the 9 x 2 case wants its last byte to stay 0x7f. The final test
         ties the last row pointer to the packed buffer, there bits + 4 - 2. */
      good = page.width == c->width && page.height == c->height && memcmp(page.bits, c->bits, bytes) == 0 &&
             page.rows[page.height - 1] == page.bits + bytes - (size_t)page.bytesPerRow;
    }
    /* Depends on ok, not good, so a page that parsed but mismatched is released as well. */
    if (ok) PbmFree(&page);
    if (good) {
      ++passed;
    } else {
      printf("FAIL case %d\n", i);
      ++failed;
    }
  }
  for (i = 1; i < argc; ++i) {
    PbmPage page;
    /* Pages named as arguments have no expected bits; reading them with a positive size is enough. */
    if (PbmRead(argv[i], &page) && page.width > 0 && page.height > 0) {
      ++passed;
      PbmFree(&page);
    } else {
      printf("FAIL %s\n", argv[i]);
      ++failed;
    }
  }
  if (PbmRead("/nonexistent/page.pbm", &(PbmPage){0, 0, 0, NULL, NULL})) {
    printf("FAIL a missing file was read\n");
    ++failed;
  } else {
    ++passed;
  }
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
