/*
 * inklayout: layout analysis of a binarised page.
 *
 * The caller hands the library a 1-bit image as an array of row pointers. Each row is packed
 * 8 pixels to a byte, the most significant bit is the leftmost pixel, and a set bit is ink.
 * The library finds the 8-connected components of ink, groups them into text lines and text
 * blocks, and returns rectangles. Every rectangle is four signed 32-bit integers; `right` and
 * `bottom` are one past the last column and row (exclusive edges).
 *
 * Caveats (read these first)
 * --------------------------
 * - Results depend on earlier calls. Component extraction keeps one size bound for the whole
 *   process; each call starts from the bound that the previous call left behind. Analysing the
 *   same page twice can therefore give different results if other pages were analysed in
 *   between. Use an InkLayoutContext (below) when every page must stand on its own.
 * - The four classic calls (AutoLayout, AnalysisOneRegion, AutoDetect, AdjustSkew) share that
 *   process-wide bound. Overlapping calls do not corrupt memory (the bound is held atomically),
 *   but their results then depend on timing: keep to one call at a time for reproducible output.
 *   Calls on different contexts may run on different threads at once; one context must be used
 *   by one thread at a time.
 * - The library keeps no pointer to caller memory after a call returns, allocates nothing for
 *   the caller (except the objects that a *_new or *_analyze call hands over), reads no files,
 *   writes no log and starts no threads.
 * - Memory exhaustion: the classic calls report it as "nothing found" (their codes are fixed);
 *   the context calls return INKLAYOUT_NO_MEMORY (-1).
 * - Stack: one analysis (AutoLayout, AnalysisOneRegion and their context variants) keeps its
 *   engine on the caller's stack and uses about 45 KiB of it (44.2 KiB at most over the sample
 *   pages, x86-64, GCC 12, release build; the benchmark reports the figure per page). One
 *   page-structure call (inklayout_structure_analyze) uses about 6 KiB, however many regions
 *   the page holds (5.5 KiB on every sample, development and training page, 6.1 KiB on pages
 *   of 1,000 to 40,000 stacked regions; same build), and runs on a thread of 16 KiB of stack.
 *   Give a thread that calls the library at least 64 KiB of stack to spare. Everything else
 *   the analysis needs comes from the heap.
 * - Heap: a page-structure call's memory is linear in the page: besides the caller's page it
 *   holds its reduced copies (each at most the packed page's bytes), some 16 bytes a row of the
 *   page it works on and a few tens of bytes a connected mark (at most one mark an ink pixel):
 *   a 600 x 320,000 column of text takes about 60 MiB, 8192 x 8192 of 10 % noise about 335 MiB.
 *   Bound the pages you accept to bound it; a context keeps the largest blocks of its calls for
 *   the next (inklayout_context_free returns them).
 *
 * Where each call exists
 * ----------------------
 * - Every build (shared library, static library, 32-bit Windows DLL) has every call of this
 *   header. The DLL exports all of them by name, undecorated, with the __cdecl convention; the
 *   four classic calls are exported exactly as they always were.
 * - Since 1.0.0: the classic calls; the contexts, inklayout_auto_layout,
 *   inklayout_analysis_one_region, inklayout_auto_layout_all and inklayout_profile_peaks; the
 *   version calls; the page-structure calls, their working scale, reduction, stage callback
 *   and tuning calls. Check inklayout_version_number() at run time when the library loaded may
 *   be older than this header.
 * - Static linking: programs written in C must also link the C++ runtime (libstdc++ and libm
 *   with GCC and Clang); the pkg-config file's Libs.private and the CMake target
 *   inklayout::inklayout_static say so. Define INKLAYOUT_STATIC when compiling against the
 *   static library on Windows.
 * - The header compiles as C89, C99, C11 and C++ with GCC, Clang and MSVC.
 */
#ifndef INKLAYOUT_INKLAYOUT_H
#define INKLAYOUT_INKLAYOUT_H

#include <stddef.h>
#include <stdint.h>

#define INKLAYOUT_VERSION_MAJOR 1
#define INKLAYOUT_VERSION_MINOR 0
#define INKLAYOUT_VERSION_PATCH 0
#define INKLAYOUT_VERSION_NUMBER \
  (INKLAYOUT_VERSION_MAJOR * 10000 + INKLAYOUT_VERSION_MINOR * 100 + INKLAYOUT_VERSION_PATCH)
#define INKLAYOUT_VERSION_STRING "1.0.0"

/* Calling convention of every exported function: the platform's default C convention. */
#if defined(_WIN32) && !defined(INKLAYOUT_CALL)
#define INKLAYOUT_CALL __cdecl
#elif !defined(INKLAYOUT_CALL)
#define INKLAYOUT_CALL
#endif

#if defined(_WIN32)
#if defined(INKLAYOUT_BUILDING)
#define INKLAYOUT_API /* the DLL's exports are listed by name in its module-definition file */
#elif defined(INKLAYOUT_STATIC)
#define INKLAYOUT_API
#else
#define INKLAYOUT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && __GNUC__ >= 4
#define INKLAYOUT_API __attribute__((visibility("default")))
#else
#define INKLAYOUT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes. */
#define INKLAYOUT_OK 0          /* AutoLayout found at least one block */
#define INKLAYOUT_NO_BLOCK 29   /* AutoLayout found no block (or was given no page) */
#define INKLAYOUT_REGION_DONE 1 /* AnalysisOneRegion always returns this */

/* Room the caller must provide. */
#define INKLAYOUT_MAX_RESULTS 250 /* BlockRect records in LayoutRequest.results */
#define INKLAYOUT_MAX_LINES 500   /* rectangles in each line array of AnalysisOneRegion */
#define INKLAYOUT_MAX_BLOCKS 500  /* most blocks one analysis can find (its table's size) */

/* Analysis modes of LayoutRequest.mode. */
#define INKLAYOUT_MODE_GENERAL 0    /* lines joined into text blocks (any value but 4) */
#define INKLAYOUT_MODE_COMPONENTS 4 /* nearby components merged, one block per component */

/* A rectangle: 16 bytes; right and bottom exclusive. */
typedef struct LayoutRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
} LayoutRect;

/* One result of AutoLayout: 20 bytes. The library writes the rectangle and `tall` only; the
 * three padding bytes are never written. */
typedef struct BlockRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  uint8_t tall; /* 1 when height / width > 2.0 (a zero width with positive height counts), else 0 */
  uint8_t padding[3];
} BlockRect;

/* The image of AnalysisOneRegion: 12 bytes on 32-bit targets, 16 on 64-bit ones. */
typedef struct RegionImage {
  int32_t width;              /* pixels */
  int32_t height;             /* rows */
  const uint8_t* const* rows; /* `height` row pointers, each row at least ceil(width / 8) bytes */
} RegionImage;

/* The argument of AutoLayout: 44 bytes on 32-bit targets, 64 on 64-bit ones. */
typedef struct LayoutRequest {
  int32_t width;              /* in: image width in pixels */
  int32_t height;             /* in: image height in rows */
  uint32_t reserved0;         /* not read */
  const uint8_t* const* rows; /* in: `height` row pointers, each at least ceil(width / 8) bytes */
  uint32_t reserved1;         /* not read */
  uint32_t reserved2;         /* not read */
  const LayoutRect* region;   /* in: the part of the image to analyse; never written */
  int32_t foundCount;         /* out: number of blocks found, 0 to 500 (may exceed 250) */
  uint32_t reserved3;         /* not read */
  BlockRect* results;         /* out: caller's array with room for 250 records */
  int32_t mode;               /* in: 4 merges nearby components, any other value the general path */
} LayoutRequest;

/*
 * AutoLayout: analyse `request->region` of the page and return its text blocks.
 *
 * Returns INKLAYOUT_OK (0) when at least one block was found: `foundCount` holds the full
 * number of blocks and the first min(foundCount, 250) records of `results` are written, in the
 * analysis's order. Returns INKLAYOUT_NO_BLOCK (29) with `foundCount` 0 and `results`
 * untouched when nothing was found, when the analysis ran out of memory, and when the request
 * is unusable: NULL `rows` or `region`, or a width or height of 0 or less. A NULL `request`
 * returns 29 and writes nothing. A NULL `results` with blocks found still sets `foundCount`,
 * writes no record and returns 0. An analysis can find up to 500 blocks; to receive all of
 * them, and to tell running out of memory from an empty page, use inklayout_auto_layout_all.
 *
 * The region is clamped to the image first; parts outside the image are ignored. Only
 * `foundCount` of the request is written. The caller owns the request, the image and
 * `results`; nothing is kept after the call. Uses the process-wide size bound (see Caveats).
 */
INKLAYOUT_API int32_t INKLAYOUT_CALL AutoLayout(LayoutRequest* request);

/*
 * AnalysisOneRegion: analyse a whole region image (general mode) and return the rectangles
 * of the analysis's line and block table together with both projection profiles.
 *
 * Arguments, in order: the image; horizontalLines (500 rectangles), horizontalCount;
 * verticalLines (500 rectangles), verticalCount; lineComponents, componentCount; rowProfile
 * (image->height floats), columnProfile (image->width floats); lineFlags (500 bytes) and
 * lineValues (500 int32).
 *
 * Always returns INKLAYOUT_REGION_DONE (1). The three counts receive 0; block i of the table
 * is written to verticalLines[i]; horizontalLines, lineComponents, lineFlags and lineValues
 * receive nothing. The profiles receive one float per row and per column; when the region
 * holds no component (or memory ran out) they receive zeros. A NULL image, NULL rows or a
 * width or height of 0 or less writes 0 to each non-NULL count and nothing else. A NULL
 * output pointer is never written. Uses the process-wide size bound (see Caveats).
 */
INKLAYOUT_API int32_t INKLAYOUT_CALL AnalysisOneRegion(const RegionImage* image, LayoutRect* horizontalLines,
                                                       int32_t* horizontalCount, LayoutRect* verticalLines,
                                                       int32_t* verticalCount, LayoutRect* lineComponents,
                                                       int32_t* componentCount, float* rowProfile, float* columnProfile,
                                                       uint8_t* lineFlags, int32_t* lineValues);

/* AutoDetect and AdjustSkew do no work: they ignore their argument (NULL included), return 0. */
INKLAYOUT_API int32_t INKLAYOUT_CALL AutoDetect(void* unused);
INKLAYOUT_API int32_t INKLAYOUT_CALL AdjustSkew(void* unused);

/*
 * Analysis contexts: the same analyses with the size bound held in an object of the caller's
 * instead of the process. A new context's bound is 0 and carries from call to call exactly as
 * the process-wide one does, so a context that sees the same calls as the process gives the
 * same results bit for bit. Contexts never affect one another: use one per thread, or a fresh
 * one per page for results that depend on that page alone.
 */
typedef struct InkLayoutContext InkLayoutContext;

/* Returns a new context, or NULL when memory is exhausted. */
INKLAYOUT_API InkLayoutContext* INKLAYOUT_CALL inklayout_context_new(void);
/* Frees a context; NULL is ignored. */
INKLAYOUT_API void INKLAYOUT_CALL inklayout_context_free(InkLayoutContext* context);
/* The context's size bound (0 for a new context, and for NULL). */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_context_size_bound(const InkLayoutContext* context);
/* Sets the context's size bound, to replay a sequence or start from a known state. */
INKLAYOUT_API void INKLAYOUT_CALL inklayout_context_set_size_bound(InkLayoutContext* context, int32_t bound);
/*
 * As AutoLayout, with the context's bound; a NULL context uses the process-wide bound.
 * Returns what AutoLayout returns, except that running out of memory returns
 * INKLAYOUT_NO_MEMORY (-1) with `foundCount` 0 and `results` untouched. At most 250 records
 * are written; inklayout_auto_layout_all returns every block.
 */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_auto_layout(InkLayoutContext* context, LayoutRequest* request);

/*
 * inklayout_auto_layout_all: as inklayout_auto_layout, but `request->results` has room for
 * `capacity` records instead of 250, and the first min(foundCount, capacity) blocks are
 * written. An analysis finds at most INKLAYOUT_MAX_BLOCKS (500) blocks, so an array of that
 * many records always receives every one; with a smaller array `foundCount` still tells how
 * many there were. A capacity of 0 or less, or a NULL `results`, writes no record.
 *
 * Returns INKLAYOUT_OK (0) when at least one block was found, INKLAYOUT_NO_BLOCK (29) with
 * `foundCount` 0 when none was (or the request is unusable, as for AutoLayout), and
 * INKLAYOUT_NO_MEMORY (-1) with `foundCount` 0 when memory ran out; `results` is written only
 * with INKLAYOUT_OK. The records, the region clamping and the ownership are AutoLayout's, and
 * the given records of the first 250 are exactly what AutoLayout writes.
 */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_auto_layout_all(InkLayoutContext* context, LayoutRequest* request,
                                                               int32_t capacity);

/*
 * As AnalysisOneRegion, with the context's bound; a NULL context uses the process-wide bound.
 * Returns INKLAYOUT_REGION_DONE (1), or INKLAYOUT_NO_MEMORY (-1) when memory ran out: the
 * counts then receive 0, no line is written and the profiles receive zeros.
 */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_analysis_one_region(
    InkLayoutContext* context, const RegionImage* image, LayoutRect* horizontalLines, int32_t* horizontalCount,
    LayoutRect* verticalLines, int32_t* verticalCount, LayoutRect* lineComponents, int32_t* componentCount,
    float* rowProfile, float* columnProfile, uint8_t* lineFlags, int32_t* lineValues);

/*
 * inklayout_profile_peaks: the peaks of a projection profile by the rule that block assembly
 * uses for the row profile: the midpoint between the start of a rise (or of the profile's
 * first flat top) and the first fall after it, kept when the profile's value there exceeds 10.
 * Given the row profile of AnalysisOneRegion, it returns the rows that the analysis used as the
 * centres of text lines.
 *
 * Returns the number of peaks (0 for a NULL profile or a length below 3) and writes the first
 * min(peaks, capacity) of them, in increasing order, to `peaks` (NULL: none is written). Reads
 * `length` floats; allocates nothing; needs no context.
 */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_profile_peaks(const float* profile, int32_t length, int32_t* peaks,
                                                             int32_t capacity);

/*
 * Page structure: text lines, text regions, non-text regions and reading order, as a reader
 * of the page would draw them. The classic analysis runs first at a working scale chosen from
 * the page itself; the classic calls above are not affected in any way.
 *
 * The result is an object owned by the caller, freed by inklayout_structure_free. Every line
 * and region found is returned: there is no cap. Rectangles are on the page as given (the
 * working scale is undone), right and bottom exclusive.
 */
#define INKLAYOUT_NO_MEMORY (-1)    /* context and structure calls: memory ran out */
#define INKLAYOUT_BAD_ARGUMENT (-2) /* structure calls: NULL pointer, empty page, bad option */

/* Kinds of InkLayoutRegion.kind. */
#define INKLAYOUT_REGION_TEXT 0
#define INKLAYOUT_REGION_FIGURE 1    /* pictures, halftones, drawings */
#define INKLAYOUT_REGION_SEPARATOR 2 /* rules and separator lines */
#define INKLAYOUT_REGION_NOISE 3     /* specks, scan borders, frame edges */

/* Options of inklayout_structure_analyze; zero-initialise, then set what you need. */
typedef struct InkLayoutStructureOptions {
  float scale;             /* 0: choose the working scale from the page; (0, 1]: use this factor */
  int32_t resolution;      /* pixels per inch as the file says, 0 when unknown; only a hint */
  int32_t forceResolution; /* 1: trust `resolution` even where the page's marks disagree */
  int32_t reserved[4];     /* must be 0 */
} InkLayoutStructureOptions;

/* One region: 32 bytes. Text regions come first, in reading order (`order` = 0, 1, ...);
 * non-text regions follow with `order` -1. A text region's lines are the entries
 * [firstLine, firstLine + lineCount) of the line array, in reading order; others have none. */
typedef struct InkLayoutRegion {
  LayoutRect box;
  int32_t kind;
  int32_t firstLine;
  int32_t lineCount;
  int32_t order;
} InkLayoutRegion;

/* One text line: 24 bytes. */
typedef struct InkLayoutLine {
  LayoutRect box;
  int32_t region; /* index of its region in the region array */
  int32_t height; /* the line's text height in page pixels (x-height and ascenders, no descenders) */
} InkLayoutLine;

typedef struct InkLayoutStructure InkLayoutStructure;

/*
 * Analyses the page's structure. `rows` as for AutoLayout (height pointers, ceil(width / 8)
 * bytes each, MSB leftmost, 1 = ink). `options` may be NULL (all defaults). `context` may be
 * NULL: the analysis then uses a fresh size bound of its own, so the result depends on this
 * page alone either way, and a context's bound is left as it was.
 * Returns INKLAYOUT_OK with *result set (an empty page gives an object with no region),
 * INKLAYOUT_NO_MEMORY or INKLAYOUT_BAD_ARGUMENT with *result NULL.
 */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_structure_analyze(InkLayoutContext* context, const uint8_t* const* rows,
                                                                 int32_t width, int32_t height,
                                                                 const InkLayoutStructureOptions* options,
                                                                 InkLayoutStructure** result);
/* Frees a result; NULL is ignored. */
INKLAYOUT_API void INKLAYOUT_CALL inklayout_structure_free(InkLayoutStructure* result);
/* Counts and flat arrays of a result (NULL result: 0 and NULL). The arrays live as long as it. */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_structure_region_count(const InkLayoutStructure* result);
INKLAYOUT_API const InkLayoutRegion* INKLAYOUT_CALL inklayout_structure_regions(const InkLayoutStructure* result);
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_structure_line_count(const InkLayoutStructure* result);
INKLAYOUT_API const InkLayoutLine* INKLAYOUT_CALL inklayout_structure_lines(const InkLayoutStructure* result);
/* The working scale used (analysed size / page size, at most 1), and a short English reason
 * for it (for example "text height 31 px; reduced by 2"), valid as long as the result. */
INKLAYOUT_API float INKLAYOUT_CALL inklayout_structure_scale(const InkLayoutStructure* result);
INKLAYOUT_API const char* INKLAYOUT_CALL inklayout_structure_scale_reason(const InkLayoutStructure* result);

/*
 * The working scale inklayout_structure_analyze would choose for the page with these options,
 * and its reason, without analysing the page further: the page is measured just as there.
 * Arguments as for inklayout_structure_analyze. *scale gets the factor (at most 1); the reason
 * is written into `reason` as a NUL-terminated string, cut to reasonSize - 1 bytes (`reason`
 * may be NULL when reasonSize is 0). Returns INKLAYOUT_OK, INKLAYOUT_NO_MEMORY or
 * INKLAYOUT_BAD_ARGUMENT (then *scale and `reason` are left as they were).
 */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_structure_working_scale(InkLayoutContext* context,
                                                                       const uint8_t* const* rows, int32_t width,
                                                                       int32_t height,
                                                                       const InkLayoutStructureOptions* options,
                                                                       float* scale, char* reason,
                                                                       int32_t reasonSize);

/*
 * The page reduced by two `levels` times (0 to 16) as the page structure reduces it: each output
 * pixel is ink when any of the 2 x 2 pixels under it is, so thin strokes survive; an odd last
 * column or row is reduced alone, so the result is ceil(width / 2) x ceil(height / 2) for each
 * level. `rows` as for inklayout_structure_analyze. *reducedWidth and *reducedHeight get the
 * result's size; with `out` NULL nothing else is done, otherwise the result is written into
 * `out`: *reducedHeight rows of `outStride` bytes (at least ceil(*reducedWidth / 8)), MSB
 * leftmost, 1 = ink, padding bits 0. Returns INKLAYOUT_OK, INKLAYOUT_NO_MEMORY or
 * INKLAYOUT_BAD_ARGUMENT.
 */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_structure_reduce(const uint8_t* const* rows, int32_t width,
                                                                int32_t height, int32_t levels, uint8_t* out,
                                                                int32_t outStride, int32_t* reducedWidth,
                                                                int32_t* reducedHeight);

/*
 * Debugging: each stage of the page structure hands its result to a callback of the caller's,
 * as the stage ends (off by default; nothing is written anywhere by the library). Stages, in
 * order, with what an item's `kind` and `group` are:
 *   "marks"       every connected mark once its kind is known: 0 text, 1 small (a dot, accent or
 *                 comma), 2 large, 3 separator, 4 speck, 5 inside a figure, 6 dash; group -1
 *   "nontext"     the non-text regions: kind INKLAYOUT_REGION_*; group -1
 *   "lines"       the text lines as joined: kind 0; group -1
 *   "lines_kept"  the lines left when those on solid ink (a scan's dark border) are dropped
 *   "regions"     the text regions: kind INKLAYOUT_REGION_TEXT; group its reading order
 * Boxes are in page pixels, right and bottom exclusive. `items` (NULL when `count` is 0) lives
 * only for the call. The callback runs on the calling thread, inside inklayout_structure_analyze,
 * and must not call the library on the same context.
 */
typedef struct InkLayoutStageItem {
  LayoutRect box;
  int32_t kind;
  int32_t group;
} InkLayoutStageItem;

typedef void(INKLAYOUT_CALL* InkLayoutStageCallback)(void* user, const char* stage, const InkLayoutStageItem* items,
                                                     int32_t count);

/* Sets (or with NULL clears) the stage callback of a context; `user` is handed to it as given.
 * INKLAYOUT_BAD_ARGUMENT for a NULL context. */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_context_set_stage_callback(InkLayoutContext* context,
                                                                          InkLayoutStageCallback callback,
                                                                          void* user);

/*
 * Tuning interface: the page structure's rules, every threshold of its stages by name (in text
 * heights, ratios or counts), for tuning and evaluation scripts. Names, count and meaning of the
 * rules may change from one release to the next; production code should leave them alone. A
 * context's rules start at the defaults and apply to the structure calls made on it; a NULL
 * context always uses the defaults.
 */
/* The number of rules, and the name of rule `index` (NULL out of range), valid for ever. */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_rule_count(void);
INKLAYOUT_API const char* INKLAYOUT_CALL inklayout_rule_name(int32_t index);
/* A rule's value on a context (its default for a NULL context). INKLAYOUT_BAD_ARGUMENT for an
 * unknown name or a NULL `value`. */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_context_rule(const InkLayoutContext* context, const char* name,
                                                            double* value);
/* Sets a rule on a context. INKLAYOUT_BAD_ARGUMENT (nothing changed) for a NULL context, an
 * unknown name or a value that is not finite. Any finite value is safe; what it does to the
 * results is the tuner's to measure. */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_context_set_rule(InkLayoutContext* context, const char* name,
                                                                double value);

/* Version of the library actually loaded, as INKLAYOUT_VERSION_NUMBER and as a string. */
INKLAYOUT_API int32_t INKLAYOUT_CALL inklayout_version_number(void);
INKLAYOUT_API const char* INKLAYOUT_CALL inklayout_version_string(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Record layouts are binding: a field must never move. C11 and C++11 check them with their own
 * static assertions; older C (and old MSVC C++) with an array whose size is -1 when one is
 * wrong. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define INKLAYOUT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define INKLAYOUT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define INKLAYOUT_STATIC_ASSERT_NAME2(line) inklayout_layout_check_##line
#define INKLAYOUT_STATIC_ASSERT_NAME(line) INKLAYOUT_STATIC_ASSERT_NAME2(line)
#define INKLAYOUT_STATIC_ASSERT(cond, msg) typedef char INKLAYOUT_STATIC_ASSERT_NAME(__LINE__)[(cond) ? 1 : -1]
#endif
INKLAYOUT_STATIC_ASSERT(sizeof(LayoutRect) == 16, "LayoutRect is 16 bytes");
INKLAYOUT_STATIC_ASSERT(sizeof(BlockRect) == 20, "BlockRect is 20 bytes");
INKLAYOUT_STATIC_ASSERT(offsetof(BlockRect, tall) == 16, "BlockRect.tall at 16");
#if UINTPTR_MAX == 0xFFFFFFFFu
INKLAYOUT_STATIC_ASSERT(sizeof(RegionImage) == 12, "RegionImage is 12 bytes");
INKLAYOUT_STATIC_ASSERT(offsetof(RegionImage, rows) == 8, "RegionImage.rows at 8");
INKLAYOUT_STATIC_ASSERT(sizeof(LayoutRequest) == 44, "LayoutRequest is 44 bytes");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, reserved0) == 8, "reserved0 at 8");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, rows) == 12, "rows at 12");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, reserved1) == 16, "reserved1 at 16");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, reserved2) == 20, "reserved2 at 20");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, region) == 24, "region at 24");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, foundCount) == 28, "foundCount at 28");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, reserved3) == 32, "reserved3 at 32");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, results) == 36, "results at 36");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, mode) == 40, "mode at 40");
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
INKLAYOUT_STATIC_ASSERT(sizeof(RegionImage) == 16, "RegionImage is 16 bytes");
INKLAYOUT_STATIC_ASSERT(offsetof(RegionImage, rows) == 8, "RegionImage.rows at 8");
INKLAYOUT_STATIC_ASSERT(sizeof(LayoutRequest) == 64, "LayoutRequest is 64 bytes");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, reserved0) == 8, "reserved0 at 8");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, rows) == 16, "rows at 16");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, reserved1) == 24, "reserved1 at 24");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, reserved2) == 28, "reserved2 at 28");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, region) == 32, "region at 32");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, foundCount) == 40, "foundCount at 40");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, reserved3) == 44, "reserved3 at 44");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, results) == 48, "results at 48");
INKLAYOUT_STATIC_ASSERT(offsetof(LayoutRequest, mode) == 56, "mode at 56");
#endif
INKLAYOUT_STATIC_ASSERT(sizeof(InkLayoutRegion) == 32, "InkLayoutRegion is 32 bytes");
INKLAYOUT_STATIC_ASSERT(sizeof(InkLayoutLine) == 24, "InkLayoutLine is 24 bytes");
INKLAYOUT_STATIC_ASSERT(sizeof(InkLayoutStageItem) == 24, "InkLayoutStageItem is 24 bytes");
INKLAYOUT_STATIC_ASSERT(sizeof(InkLayoutStructureOptions) == 28, "InkLayoutStructureOptions is 28 bytes");

#endif /* INKLAYOUT_INKLAYOUT_H */
