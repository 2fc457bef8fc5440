/*
 * Loads the library by name, resolves the four classic functions and the context calls by
 * name, checks the record layouts, runs a fixed sequence of analyses and writes every result to
 * a report: return codes, counts, rectangles, flags, and profiles as the exact bits of each
 * float. Built for Windows
 * (LoadLibrary/GetProcAddress, run under Wine) and for Linux (dlopen/dlsym); the two reports
 * must be identical byte for byte.
 *
 * usage: abi_report LIBRARY REPORT PAGE.pbm...
 *        abi_report --wide-page LIBRARY
 * The second form analyses a page 2^30 + 8 pixels wide near its right edge and prints the
 * outcome. In a 32-bit process its column profile (4 GiB) cannot be had, so the analysis must
 * end as if nothing were found instead of wrapping the size round to a small block.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define INKLAYOUT_STATIC /* the functions are looked up by name, not imported */
#include "inklayout/inklayout.h"
#include "pbm_reader.h"

#ifdef _WIN32
#include <windows.h>
/* Library, OpenLibrary and Symbol have the same shape on both platforms, so nothing below them
   needs a platform test. Both forms of OpenLibrary give NULL on failure. */
typedef HMODULE Library;
static Library OpenLibrary(const char* path) { return LoadLibraryA(path); }
static void* Symbol(Library lib, const char* name) { return (void*)GetProcAddress(lib, name); }
#else
#include <dlfcn.h>
typedef void* Library;
/* RTLD_NOW resolves the library's undefined symbols at load, so a missing dependency fails here
   and not in the middle of a report. */
static Library OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW); }
static void* Symbol(Library lib, const char* name) { return dlsym(lib, name); }
#endif

/* Symbol returns an untyped pointer, so the compiler cannot compare these signatures with the
   library's. Each one, including INKLAYOUT_CALL, must be kept equal to the declaration in
   inklayout.h by hand. */
typedef int32_t(INKLAYOUT_CALL* AutoLayoutFn)(LayoutRequest*);
typedef int32_t(INKLAYOUT_CALL* AnalysisOneRegionFn)(const RegionImage*, LayoutRect*, int32_t*, LayoutRect*, int32_t*,
                                                     LayoutRect*, int32_t*, float*, float*, uint8_t*, int32_t*);
typedef int32_t(INKLAYOUT_CALL* NoOpFn)(void*);
typedef int32_t(INKLAYOUT_CALL* VersionFn)(void);
typedef InkLayoutContext*(INKLAYOUT_CALL* ContextNewFn)(void);
typedef void(INKLAYOUT_CALL* ContextFreeFn)(InkLayoutContext*);
typedef int32_t(INKLAYOUT_CALL* AutoLayoutAllFn)(InkLayoutContext*, LayoutRequest*, int32_t);
typedef int32_t(INKLAYOUT_CALL* PeaksFn)(const float*, int32_t, int32_t*, int32_t);

/* The calls beyond the classic four, looked up by name as well. */
typedef struct {
  VersionFn version;
  ContextNewFn contextNew;
  ContextFreeFn contextFree;
  AutoLayoutAllFn autoLayoutAll;
  PeaksFn peaks;
} ContextCalls;

/* Failed layout checks are only counted; the run goes on and main turns the count into its exit
   code. */
static int failures = 0;
#define CHECK(cond)                                        \
  do {                                                     \
    if (!(cond)) {                                         \
      fprintf(stderr, "layout check failed: %s\n", #cond); \
      ++failures;                                          \
    }                                                      \
  } while (0)

typedef PbmPage Page;

/* Needs height, bytesPerRow and bits set beforehand. The pointers lead into bits, so both blocks
   live and die together, and PbmFree releases them for generated pages as for read ones. */
static void PointRows(Page* p) {
  int32_t y;
  p->rows = (const uint8_t**)malloc(sizeof(uint8_t*) * (size_t)p->height);
  for (y = 0; y < p->height; ++y) p->rows[y] = p->bits + (size_t)y * (size_t)p->bytesPerRow;
}

/* A deterministic page of glyph-like boxes and noise. */
static void Generate(Page* p, uint32_t seed, int32_t w, int32_t h) {
  p->width = w;
  p->height = h;
  p->bytesPerRow = (w + 7) / 8;
  /* Zeroed memory is a blank page. Only ink bits are set afterwards, so the padding bits at the
     end of each row stay 0. */
  p->bits = (uint8_t*)calloc((size_t)p->bytesPerRow * (size_t)h, 1);
  uint32_t s = seed;
/* Unsigned arithmetic wraps modulo 2^32 on every platform, which makes the sequence the same
   everywhere. The shift drops the low bits, which repeat after short periods in such a generator. */
#define NEXT() (s = s * 1664525u + 1013904223u, s >> 8)
  const int boxes = 40 + (int)(NEXT() % 400);
  for (int b = 0; b < boxes; ++b) {
    /* Each initialiser is complete before the next begins, so x is drawn before y with every
       compiler. Two draws inside one expression would not have a fixed order, and the two reports
       could then differ. */
    const int32_t x = (int32_t)(NEXT() % (uint32_t)w), y = (int32_t)(NEXT() % (uint32_t)h);
    const int32_t bw = 2 + (int32_t)(NEXT() % 30), bh = 2 + (int32_t)(NEXT() % 40);
    /* Boxes are clipped at the right and bottom edges, and about one pixel in eight stays blank as
       noise. For xx = 10 the ink goes into byte 1 with mask 0x80 >> 2 = 0x20. */
    for (int32_t yy = y; yy < y + bh && yy < h; ++yy)
      for (int32_t xx = x; xx < x + bw && xx < w; ++xx)
        if (NEXT() % 8 != 0)
          p->bits[(size_t)yy * (size_t)p->bytesPerRow + (size_t)(xx / 8)] |= (uint8_t)(0x80u >> (xx % 8));
  }
#undef NEXT
  PointRows(p);
}

/* The bits are printed because decimal text could hide a small difference or be rounded
   differently by the two C libraries. 1.0f appears as 3f800000. memcpy reads the bits without
   breaking the aliasing rules. */
static void ReportFloats(FILE* out, const char* name, const float* v, int32_t n) {
  fprintf(out, "%s", name);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t bits;
    memcpy(&bits, &v[i], 4);
    fprintf(out, " %08x", (unsigned)bits);
  }
  fprintf(out, "\n");
}

/* Runs the same page through AutoLayout in two modes, then AnalysisOneRegion, then the context
   call, and last the peak search on the row profile from the second step. */
static void Analyse(FILE* out, const char* name, const Page* p, AutoLayoutFn autoLayout, AnalysisOneRegionFn region,
                    const ContextCalls* calls) {
  /* Static, so it takes no stack space but keeps the rectangles of earlier calls. Entries are
     therefore read only when the code is 0 and below foundCount. */
  static BlockRect results[INKLAYOUT_MAX_RESULTS];
  static const int32_t modes[] = {0, 4};
  for (int m = 0; m < 2; ++m) {
    LayoutRect rect = {0, 0, p->width, p->height};
    LayoutRequest request;
    /* Fields not set below go in as zero, and foundCount prints as 0 if the call leaves it alone. */
    memset(&request, 0, sizeof request);
    request.width = p->width;
    request.height = p->height;
    request.rows = p->rows;
    request.region = &rect;
    request.results = results;
    request.mode = modes[m];
    const int32_t code = autoLayout(&request);
    fprintf(out, "%s AutoLayout mode %d: code %d found %d\n", name, modes[m], code, request.foundCount);
    for (int32_t i = 0; code == 0 && i < request.foundCount && i < INKLAYOUT_MAX_RESULTS; ++i)
      fprintf(out, "  %d %d %d %d tall %u\n", results[i].left, results[i].top, results[i].right, results[i].bottom,
              (unsigned)results[i].tall);
  }
  static LayoutRect lines[INKLAYOUT_MAX_LINES];
  /* The printing loop stops at the first rectangle without width, not at a count. Without this
     clearing, lines of the previous page could follow this page's own. */
  memset(lines, 0, sizeof lines);
  float* rows = (float*)malloc(sizeof(float) * (size_t)p->height);
  float* columns = (float*)malloc(sizeof(float) * (size_t)p->width);
  /* A count the call does not write shows up as -1 in the report, distinct from a real 0. */
  int32_t hc = -1, vc = -1, cc = -1;
  const RegionImage image = {p->width, p->height, p->rows};
  const int32_t code = region(&image, NULL, &hc, lines, &vc, NULL, &cc, rows, columns, NULL, NULL);
  fprintf(out, "%s AnalysisOneRegion: code %d counts %d %d %d\n", name, code, hc, vc, cc);
  for (int32_t i = 0; i < INKLAYOUT_MAX_LINES && lines[i].right > lines[i].left; ++i)
    fprintf(out, "  line %d %d %d %d\n", lines[i].left, lines[i].top, lines[i].right, lines[i].bottom);
  ReportFloats(out, "  rows", rows, p->height);
  ReportFloats(out, "  columns", columns, p->width);
  {
    /* Every block on a fresh context, and the row peaks by the library's rule. */
    static BlockRect all[INKLAYOUT_MAX_BLOCKS];
    static int32_t peaks[4096];
    LayoutRect rect = {0, 0, 0, 0};
    LayoutRequest request;
    InkLayoutContext* context = calls->contextNew();
    int32_t allCode, peakCount, i;
    rect.right = p->width;
    rect.bottom = p->height;
    memset(&request, 0, sizeof request);
    request.width = p->width;
    request.height = p->height;
    request.rows = p->rows;
    request.region = &rect;
    request.results = all;
    allCode = calls->autoLayoutAll(context, &request, INKLAYOUT_MAX_BLOCKS);
    /* The context can go before the results are printed, since the request and the array of blocks
       belong to this function. */
    calls->contextFree(context);
    fprintf(out, "%s inklayout_auto_layout_all: code %d found %d\n", name, allCode, request.foundCount);
    for (i = 0; allCode == 0 && i < request.foundCount; ++i)
      fprintf(out, "  %d %d %d %d tall %u\n", all[i].left, all[i].top, all[i].right, all[i].bottom,
              (unsigned)all[i].tall);
    /* Reads the row profile filled by AnalysisOneRegion, so it must come after that call and
       before rows is freed. */
    peakCount = calls->peaks(rows, p->height, peaks, 4096);
    fprintf(out, "%s inklayout_profile_peaks: %d", name, peakCount);
    for (i = 0; i < peakCount && i < 4096; ++i) fprintf(out, " %d", peaks[i]);
    fprintf(out, "\n");
  }
  free(rows);
  free(columns);
}

/* Two boxes of ink near the right edge of a page 2^30 + 8 pixels wide; the rows share two
 * buffers of 128 MiB. */
static int WidePage(AutoLayoutFn autoLayout) {
  /* One float per column takes 4294967328 bytes here, which a 32-bit size would wrap to 32. */
  const int32_t width = (1 << 30) + 8, height = 40;
  const size_t bytes = ((size_t)width + 7) / 8;
  uint8_t* blank = (uint8_t*)calloc(bytes, 1);
  uint8_t* ink = (uint8_t*)calloc(bytes, 1);
  if (blank == NULL || ink == NULL) {
    fprintf(stderr, "no room for the wide page\n");
    return 1;
  }
  /* Two boxes 12 pixels wide with a gap of 8 between them: width - 40 to width - 29, and width -
     20 to width - 9. */
  for (int32_t x = width - 40; x < width - 8; ++x)
    if (x < width - 28 || x >= width - 20) ink[x / 8] |= (uint8_t)(0x80u >> (x % 8));
  const uint8_t* rows[40];
  for (int32_t y = 0; y < height; ++y) rows[y] = (y >= 10 && y < 30) ? ink : blank;
  /* Only the last 64 columns are analysed, so the boxes lie at offsets 24 to 35 and 44 to 55
     within the region, on rows 10 to 29. */
  LayoutRect region = {width - 64, 0, width, height};
  static BlockRect results[INKLAYOUT_MAX_RESULTS];
  LayoutRequest request;
  memset(&request, 0, sizeof request);
  request.width = width;
  request.height = height;
  request.rows = rows;
  request.region = &region;
  request.results = results;
  const int32_t code = autoLayout(&request);
  /* The outcome is only printed. The function returns 0 whatever the code, so whoever runs it must
     judge this line. */
  printf("wide page: code %d found %d\n", code, request.foundCount);
  free(blank);
  free(ink);
  return 0;
}

int main(int argc, char** argv) {
  /* Tested first, because these three arguments would also pass the count check below and the
     option would be taken for a library name. */
  if (argc == 3 && strcmp(argv[1], "--wide-page") == 0) {
    Library lib = OpenLibrary(argv[2]);
    AutoLayoutFn autoLayout = lib ? (AutoLayoutFn)Symbol(lib, "AutoLayout") : NULL;
    if (autoLayout == NULL) {
      fprintf(stderr, "cannot load %s\n", argv[2]);
      return 1;
    }
    return WidePage(autoLayout);
  }
  if (argc < 3) {
    fprintf(stderr, "usage: abi_report LIBRARY REPORT PAGE.pbm... | abi_report --wide-page LIBRARY\n");
    return 2;
  }
  /* The binding 32-bit layouts, and the natural ones of 64-bit targets. */
  CHECK(sizeof(LayoutRect) == 16);
  CHECK(sizeof(BlockRect) == 20 && offsetof(BlockRect, tall) == 16);
  /* Pointer members shift the offsets when pointers take 8 bytes, so these exact numbers apply to
     32-bit builds only. */
  if (sizeof(void*) == 4) {
    CHECK(sizeof(RegionImage) == 12 && offsetof(RegionImage, rows) == 8);
    CHECK(sizeof(LayoutRequest) == 44);
    CHECK(offsetof(LayoutRequest, width) == 0 && offsetof(LayoutRequest, height) == 4);
    CHECK(offsetof(LayoutRequest, rows) == 12 && offsetof(LayoutRequest, region) == 24);
    CHECK(offsetof(LayoutRequest, foundCount) == 28 && offsetof(LayoutRequest, results) == 36);
    CHECK(offsetof(LayoutRequest, mode) == 40);
  }
  Library lib = OpenLibrary(argv[1]);
  if (lib == NULL) {
    fprintf(stderr, "cannot load %s\n", argv[1]);
    return 1;
  }
  AutoLayoutFn autoLayout = (AutoLayoutFn)Symbol(lib, "AutoLayout");
  AnalysisOneRegionFn region = (AnalysisOneRegionFn)Symbol(lib, "AnalysisOneRegion");
  NoOpFn autoDetect = (NoOpFn)Symbol(lib, "AutoDetect");
  NoOpFn adjustSkew = (NoOpFn)Symbol(lib, "AdjustSkew");
  ContextCalls calls;
  calls.version = (VersionFn)Symbol(lib, "inklayout_version_number");
  calls.contextNew = (ContextNewFn)Symbol(lib, "inklayout_context_new");
  calls.contextFree = (ContextFreeFn)Symbol(lib, "inklayout_context_free");
  calls.autoLayoutAll = (AutoLayoutAllFn)Symbol(lib, "inklayout_auto_layout_all");
  calls.peaks = (PeaksFn)Symbol(lib, "inklayout_profile_peaks");
  /* Checked before the report is opened, so a missing export leaves no report behind. */
  if (!autoLayout || !region || !autoDetect || !adjustSkew || !calls.version || !calls.contextNew ||
      !calls.contextFree || !calls.autoLayoutAll || !calls.peaks) {
    fprintf(stderr, "a function is not exported by name\n");
    return 1;
  }
  /* Binary mode keeps the Windows runtime from writing each newline as two bytes, which would make
     the reports differ. */
  FILE* out = fopen(argv[2], "wb");
  if (out == NULL) return 1;
  fprintf(out, "AutoDetect %d AdjustSkew %d version %d\n", autoDetect(NULL), adjustSkew(NULL), (int)calls.version());
  for (int i = 3; i < argc; ++i) {
    Page page;
    if (!PbmRead(argv[i], &page)) {
      fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    /* The directory is left out so that it does not affect the comparison. Only '/' counts as a
       separator, so both runs should name their pages with it. */
    const char* base = strrchr(argv[i], '/');
    Analyse(out, base ? base + 1 : argv[i], &page, autoLayout, region, &calls);
    PbmFree(&page);
  }
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    Page page;
    char name[32];
    /* The sizes vary with the seed and are mostly not multiples of 8, which exercises partly used
       last bytes. Seed 1 gives 101 by 101 pixels in 13 bytes a row, seed 24 gives 252 by 320. */
    Generate(&page, seed, 64 + (int32_t)(seed * 37 % 700), 48 + (int32_t)(seed * 53 % 500));
    snprintf(name, sizeof name, "generated-%u", (unsigned)seed);
    Analyse(out, name, &page, autoLayout, region, &calls);
    PbmFree(&page);
  }
  fclose(out);
  /* A failed layout check surfaces here, after a complete report has been written. */
  return failures == 0 ? 0 : 1;
}
