// The image libraries, loaded on their first use: a PBM page needs none of them, and linking
// Leptonica, libtiff and what they pull in (some twenty libraries) cost more than a small page's
// analysis at every start. Only the tool links this file; its tests link the libraries.
// jpeglib.h uses FILE without declaring it.
#include <stdio.h>

#include <dlfcn.h>
#include <jpeglib.h>
#include <leptonica/allheaders.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "lazy_images_names.h"
#include "output_file.h"

namespace {

// Defines, under their own names, the Leptonica, libtiff, libpng and libjpeg functions listed
// below, each forwarding to the real function in a library that dlopen brings in at the first call
// that needs it. A forwarder asks Resolve for its symbol, Resolve asks Handle for the library, and
// a failure in either ends the process through CannotLoad. The four message setters at the end
// take another path: until their library is loaded they only record the request in `quieting`, and
// Handle replays it during the load. The enumerators index kNames, handles and loaded, so
// kLibraries must stay last.
enum Library { kLept, kTiff, kPng, kJpeg, kLibraries };

// One name per enumerator, in the order of Library. A swapped pair would open the wrong library,
// and its symbols would then be reported as missing.
const char* const kNames[kLibraries] = {INKLAYOUT_LEPT_SONAME, INKLAYOUT_TIFF_SONAME, INKLAYOUT_PNG_SONAME,
                                        INKLAYOUT_JPEG_SONAME};

// Quieting asked for before a library is loaded is applied as it loads.
struct Quieting {
  // A separate flag, since severityValue has no spare value that could mean "nothing asked for": 0
  // is a possible request too.
  bool severity = false;
  l_int32 severityValue = 0;
  // Here null does mean "nothing asked for": Handle replays this handler only when it is not null.
  void (*leptHandler)(const char*) = nullptr;
  // libtiff takes a null handler as "print nothing", so null is a real request and cannot also
  // mean "not set". The flags tell the two apart.
  bool tiffError = false, tiffWarning = false;
  TIFFErrorHandler tiffErrorHandler = nullptr, tiffWarningHandler = nullptr;
};
Quieting quieting;
// Guards `quieting` and the moment a handle becomes visible to the setters. A setter either
// records its value before the replay in Handle or finds the library loaded and forwards the call,
// so no request falls between the two.
std::mutex quietingMutex;
// Null until the library is loaded, as static storage starts zeroed. The handles are never closed,
// because the forwarders keep function pointers into these libraries until the process ends.
void* handles[kLibraries];
std::once_flag loaded[kLibraries];

// Ends the process because a forwarder has no way to tell its caller that the function does not
// exist. `what` is a library name from Handle or a symbol name from Resolve. dlerror describes the
// latest failed dl call and is cleared by reading it, so it has to be read once and before any
// other such call.
[[noreturn]] void CannotLoad(const char* what) {
  // A broken installation: say so where standard error was before the tool silenced it.
  const char* reason = dlerror();
  char text[512];
  const int n = std::snprintf(text, sizeof text, "inklayout: cannot load %s: %s\n", what, reason ? reason : "");
  if (n > 0 && write(inklayout_tool::StandardErrorDescriptor(), text, static_cast<size_t>(n)) < 0) {
  }
  // _Exit skips exit handlers and static destructors. This can run on any thread, even inside
  // call_once in Handle, while other threads are still using what those would tear down.
  std::_Exit(1);
}

// Returns the library's handle and opens the library on the first request. Threads that arrive
// during the load wait in call_once until the replay of the quieting is finished, so no forwarded
// call can reach a library that has not been quieted yet.
void* Handle(Library library) {
  std::call_once(loaded[library], [library] {
    // RTLD_NOW binds the library's undefined functions here, so a broken dependency fails at this
    // line with a message and not in the middle of a later call. RTLD_LOCAL keeps its symbols out
    // of the global scope, where this program defines functions of the same names.
    void* handle = dlopen(kNames[library], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) CannotLoad(kNames[library]);
    // Taken only after dlopen, so a setter on another thread is not held up by the slow load. It
    // still finds a null handle, records its value, and the replay below picks that up.
    std::lock_guard<std::mutex> lock(quietingMutex);
    // Set before the replay but under the same lock, which is held to the end of the lambda. A
    // setter that sees this handle therefore runs after the replay, and its newer value stands.
    handles[library] = handle;
    // Quieting hooks that a library lacks are left alone: its messages then merely show.
    if (library == kLept) {
      using Severity = l_int32 (*)(l_int32);
      using Handler = void (*)(void (*)(const char*));
      // Uses dlsym directly, not Resolve: Resolve would call Handle again and enter call_once on
      // the flag that is being run, and it would end the tool over a missing hook.
      if (quieting.severity)
        if (auto set = reinterpret_cast<Severity>(dlsym(handle, "setMsgSeverity"))) set(quieting.severityValue);
      if (quieting.leptHandler != nullptr)
        if (auto set = reinterpret_cast<Handler>(dlsym(handle, "leptSetStderrHandler"))) set(quieting.leptHandler);
    }
    // The flags decide here, not the pointers, so a recorded null handler is passed on and
    // silences libtiff. The previous handler that each call returns is dropped, as the setter has
    // already answered its caller.
    if (library == kTiff) {
      using Set = TIFFErrorHandler (*)(TIFFErrorHandler);
      if (quieting.tiffError)
        if (auto set = reinterpret_cast<Set>(dlsym(handle, "TIFFSetErrorHandler"))) set(quieting.tiffErrorHandler);
      if (quieting.tiffWarning)
        if (auto set = reinterpret_cast<Set>(dlsym(handle, "TIFFSetWarningHandler"))) set(quieting.tiffWarningHandler);
    }
  });
  // Read without the lock: returning from call_once guarantees that this thread sees the finished
  // load, and the entry does not change afterwards.
  return handles[library];
}

// Finds a function by name, loading its library if needed. dlsym with a handle searches that
// library and its dependencies, so it finds the real function and not the forwarder of the same
// name in this program. A function's address is never null, so null means missing and ends the
// tool.
void* Resolve(Library library, const char* name) {
  void* symbol = dlsym(Handle(library), name);
  if (symbol == nullptr) CannotLoad(name);
  return symbol;
}

// Call it with quietingMutex held and act on a false answer before letting go, since another
// thread may finish loading right after.
bool IsLoaded(Library library) {
  // Loaded by now, or never: the flag is read under the quieting lock that the loader takes.
  return handles[library] != nullptr;
}

}  // namespace

// Defines one forwarder. The static `real` is set on the first call, safely even when several
// threads make it at once, so later calls cost only a check and an indirect call. Its type comes
// from the library header through decltype, and a definition that disagrees with the header does
// not compile. The parameter and argument lists come in parentheses so that their commas do not
// split them into more macro arguments. `return` also works for void functions, as C++ lets them
// return a void expression.
#define FORWARD(library, result, name, parameters, arguments)                            \
  extern "C" result name parameters {                                                    \
    static const auto real = reinterpret_cast<decltype(&name)>(Resolve(library, #name)); \
    return real arguments;                                                               \
  }

// Each entry names the symbol the library exports, which is not always the name written at the
// call: jpeglib.h's jpeg_create_decompress is a macro that calls jpeg_CreateDecompress. Variadic
// functions and functions that never return do not fit the macro and are written out below.
FORWARD(kLept, L_BMF*, bmfCreate, (const char* dir, l_int32 fontsize), (dir, fontsize))
FORWARD(kLept, void, bmfDestroy, (L_BMF * *pbmf), (pbmf))
FORWARD(kLept, BOX*, boxCreate, (l_int32 x, l_int32 y, l_int32 w, l_int32 h), (x, y, w, h))
FORWARD(kLept, void, boxDestroy, (BOX * *pbox), (pbox))
FORWARD(kLept, void, boxaDestroy, (BOXA * *pboxa), (pboxa))
FORWARD(kLept, l_ok, boxaGetBoxGeometry,
        (BOXA * boxa, l_int32 index, l_int32* px, l_int32* py, l_int32* pw, l_int32* ph), (boxa, index, px, py, pw, ph))
FORWARD(kLept, l_int32, boxaGetCount, (BOXA * boxa), (boxa))
FORWARD(kLept, l_ok, findFileFormatBuffer, (const l_uint8* buf, l_int32* pformat), (buf, pformat))
FORWARD(kLept, void, lept_free, (void* ptr), (ptr))
FORWARD(kLept, l_ok, numaAddNumber, (NUMA * na, l_float32 val), (na, val))
FORWARD(kLept, NUMA*, numaCreate, (l_int32 n), (n))
FORWARD(kLept, void, numaDestroy, (NUMA * *pna), (pna))
FORWARD(kLept, l_ok, numaSplitDistribution,
        (NUMA * na, l_float32 scorefract, l_int32* psplitindex, l_float32* pave1, l_float32* pave2, l_float32* pnum1,
         l_float32* pnum2, NUMA** pnascore),
        (na, scorefract, psplitindex, pave1, pave2, pnum1, pnum2, pnascore))
FORWARD(kLept, PIX*, pixAlphaBlendUniform, (PIX * pixs, l_uint32 color), (pixs, color))
FORWARD(kLept, PIX*, pixClone, (PIX * pixs), (pixs))
FORWARD(kLept, BOXA*, pixConnCompBB, (PIX * pixs, l_int32 connectivity), (pixs, connectivity))
FORWARD(kLept, PIX*, pixConvert1To8, (PIX * pixd, PIX* pixs, l_uint8 val0, l_uint8 val1), (pixd, pixs, val0, val1))
FORWARD(kLept, PIX*, pixConvertTo32, (PIX * pixs), (pixs))
FORWARD(kLept, PIX*, pixConvertTo8, (PIX * pixs, l_int32 cmapflag), (pixs, cmapflag))
FORWARD(kLept, PIX*, pixCreate, (l_int32 width, l_int32 height, l_int32 depth), (width, height, depth))
FORWARD(kLept, void, pixDestroy, (PIX * *ppix), (ppix))
FORWARD(kLept, PIXCMAP*, pixGetColormap, (PIX * pix), (pix))
FORWARD(kLept, l_uint32*, pixGetData, (PIX * pix), (pix))
FORWARD(kLept, l_int32, pixGetDepth, (const PIX* pix), (pix))
FORWARD(kLept, l_int32, pixGetHeight, (const PIX* pix), (pix))
FORWARD(kLept, l_int32, pixGetSpp, (const PIX* pix), (pix))
FORWARD(kLept, l_int32, pixGetWidth, (const PIX* pix), (pix))
FORWARD(kLept, l_int32, pixGetWpl, (const PIX* pix), (pix))
FORWARD(kLept, l_int32, pixGetXRes, (const PIX* pix), (pix))
FORWARD(kLept, l_ok, pixRasterop,
        (PIX * pixd, l_int32 dx, l_int32 dy, l_int32 dw, l_int32 dh, l_int32 op, PIX* pixs, l_int32 sx, l_int32 sy),
        (pixd, dx, dy, dw, dh, op, pixs, sx, sy))
FORWARD(kLept, l_ok, pixReadHeaderMem,
        (const l_uint8* data, size_t size, l_int32* pformat, l_int32* pw, l_int32* ph, l_int32* pbps, l_int32* pspp,
         l_int32* piscmap),
        (data, size, pformat, pw, ph, pbps, pspp, piscmap))
FORWARD(kLept, PIX*, pixReadMem, (const l_uint8* data, size_t size), (data, size))
FORWARD(kLept, PIX*, pixReadMemFromMultipageTiff, (const l_uint8* cdata, size_t size, size_t* poffset),
        (cdata, size, poffset))
FORWARD(kLept, PIX*, pixReduceRankBinaryCascade,
        (PIX * pixs, l_int32 level1, l_int32 level2, l_int32 level3, l_int32 level4),
        (pixs, level1, level2, level3, level4))
FORWARD(kLept, PIX*, pixRemoveColormap, (PIX * pixs, l_int32 type), (pixs, type))
FORWARD(kLept, l_ok, pixRenderBoxArb, (PIX * pix, BOX* box, l_int32 width, l_uint8 rval, l_uint8 gval, l_uint8 bval),
        (pix, box, width, rval, gval, bval))
FORWARD(kLept, l_ok, pixRenderLineArb,
        (PIX * pix, l_int32 x1, l_int32 y1, l_int32 x2, l_int32 y2, l_int32 width, l_uint8 rval, l_uint8 gval,
         l_uint8 bval),
        (pix, x1, y1, x2, y2, width, rval, gval, bval))
FORWARD(kLept, l_ok, pixSauvolaBinarizeTiled,
        (PIX * pixs, l_int32 whsize, l_float32 factor, l_int32 nx, l_int32 ny, PIX** ppixth, PIX** ppixd),
        (pixs, whsize, factor, nx, ny, ppixth, ppixd))
FORWARD(kLept, PIX*, pixScaleToGray, (PIX * pixs, l_float32 scalefactor), (pixs, scalefactor))
FORWARD(kLept, l_ok, pixSetAll, (PIX * pix), (pix))
FORWARD(kLept, l_ok, pixSetResolution, (PIX * pix, l_int32 xres, l_int32 yres), (pix, xres, yres))
FORWARD(kLept, l_ok, pixSetTextline,
        (PIX * pixs, L_BMF* bmf, const char* textstr, l_uint32 val, l_int32 x0, l_int32 y0, l_int32* pwidth,
         l_int32* poverflow),
        (pixs, bmf, textstr, val, x0, y0, pwidth, poverflow))
FORWARD(kLept, PIX*, pixThresholdToBinary, (PIX * pixs, l_int32 thresh), (pixs, thresh))
FORWARD(kLept, l_ok, pixWriteMem, (l_uint8 * *pdata, size_t* psize, PIX* pix, l_int32 format),
        (pdata, psize, pix, format))
FORWARD(kLept, l_int32, pixcmapGetCount, (const PIXCMAP* cmap), (cmap))
FORWARD(kLept, l_ok, pixcmapResetColor, (PIXCMAP * cmap, l_int32 index, l_int32 rval, l_int32 gval, l_int32 bval),
        (cmap, index, rval, gval, bval))
FORWARD(kPng, void, png_destroy_read_struct,
        (png_structpp png_ptr_ptr, png_infopp info_ptr_ptr, png_infopp end_info_ptr_ptr),
        (png_ptr_ptr, info_ptr_ptr, end_info_ptr_ptr))
FORWARD(kPng, png_uint_32, png_get_IHDR,
        (png_const_structrp png_ptr, png_const_inforp info_ptr, png_uint_32* width, png_uint_32* height, int* bit_depth,
         int* color_type, int* interlace_method, int* compression_method, int* filter_method),
        (png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method, compression_method, filter_method))
FORWARD(kPng, png_byte, png_get_bit_depth, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr))
FORWARD(kPng, png_byte, png_get_channels, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr))
FORWARD(kPng, png_voidp, png_get_error_ptr, (png_const_structrp png_ptr), (png_ptr))
FORWARD(kPng, png_voidp, png_get_io_ptr, (png_const_structrp png_ptr), (png_ptr))
FORWARD(kPng, png_uint_32, png_get_pHYs,
        (png_const_structrp png_ptr, png_const_inforp info_ptr, png_uint_32* res_x, png_uint_32* res_y, int* unit_type),
        (png_ptr, info_ptr, res_x, res_y, unit_type))
FORWARD(kPng, png_uint_32, png_get_tRNS,
        (png_const_structrp png_ptr, png_inforp info_ptr, png_bytep* trans_alpha, int* num_trans,
         png_color_16p* trans_color),
        (png_ptr, info_ptr, trans_alpha, num_trans, trans_color))
FORWARD(kPng, void, png_read_image, (png_structrp png_ptr, png_bytepp image), (png_ptr, image))
FORWARD(kPng, void, png_read_info, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr))
FORWARD(kPng, void, png_read_row, (png_structrp png_ptr, png_bytep row, png_bytep display_row),
        (png_ptr, row, display_row))
FORWARD(kPng, void, png_read_update_info, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr))
FORWARD(kPng, void, png_set_expand, (png_structrp png_ptr), (png_ptr))
FORWARD(kPng, int, png_set_interlace_handling, (png_structrp png_ptr), (png_ptr))
FORWARD(kPng, void, png_set_read_fn, (png_structrp png_ptr, png_voidp io_ptr, png_rw_ptr read_data_fn),
        (png_ptr, io_ptr, read_data_fn))
FORWARD(kPng, void, png_set_strip_16, (png_structrp png_ptr), (png_ptr))
FORWARD(kPng, void, png_set_user_limits,
        (png_structrp png_ptr, png_uint_32 user_width_max, png_uint_32 user_height_max),
        (png_ptr, user_width_max, user_height_max))
FORWARD(kJpeg, void, jpeg_CreateDecompress, (j_decompress_ptr cinfo, int version, size_t structsize),
        (cinfo, version, structsize))
FORWARD(kJpeg, void, jpeg_destroy_decompress, (j_decompress_ptr cinfo), (cinfo))
FORWARD(kJpeg, boolean, jpeg_finish_decompress, (j_decompress_ptr cinfo), (cinfo))
FORWARD(kJpeg, void, jpeg_mem_src, (j_decompress_ptr cinfo, const unsigned char* inbuffer, unsigned long insize),
        (cinfo, inbuffer, insize))
FORWARD(kJpeg, int, jpeg_read_header, (j_decompress_ptr cinfo, boolean require_image), (cinfo, require_image))
FORWARD(kJpeg, JDIMENSION, jpeg_read_scanlines, (j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines),
        (cinfo, scanlines, max_lines))
FORWARD(kJpeg, boolean, jpeg_start_decompress, (j_decompress_ptr cinfo), (cinfo))
FORWARD(kJpeg, struct jpeg_error_mgr*, jpeg_std_error, (struct jpeg_error_mgr * err), (err))
FORWARD(kPng, png_structp, png_create_read_struct,
        (png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn),
        (user_png_ver, error_ptr, error_fn, warn_fn))
FORWARD(kPng, png_infop, png_create_info_struct, (png_const_structrp png_ptr), (png_ptr))
FORWARD(kTiff, TIFF*, TIFFClientOpen,
        (const char* name, const char* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write,
         TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size, TIFFMapFileProc map, TIFFUnmapFileProc unmap),
        (name, mode, handle, read, write, seek, close, size, map, unmap))
FORWARD(kTiff, void, TIFFClose, (TIFF * tif), (tif))
FORWARD(kTiff, uint64_t, TIFFCurrentDirOffset, (TIFF * tif), (tif))
FORWARD(kTiff, int, TIFFIsCODECConfigured, (uint16_t scheme), (scheme))
FORWARD(kTiff, int, TIFFIsTiled, (TIFF * tif), (tif))
FORWARD(kTiff, int, TIFFLastDirectory, (TIFF * tif), (tif))
FORWARD(kTiff, int, TIFFReadDirectory, (TIFF * tif), (tif))
FORWARD(kTiff, int, TIFFReadScanline, (TIFF * tif, void* buf, uint32_t row, uint16_t sample), (tif, buf, row, sample))
FORWARD(kTiff, uint64_t, TIFFScanlineSize64, (TIFF * tif), (tif))

extern "C" void png_error(png_const_structrp png_ptr, png_const_charp error_message) {
  // Written by hand because png.h declares png_error as not returning, while the macro would end
  // in a return. Control leaves through the error function given to png_create_read_struct or
  // through libpng's own longjmp; the abort keeps the promise to the compiler.
  static const auto real = reinterpret_cast<decltype(&png_error)>(Resolve(kPng, "png_error"));
  real(png_ptr, error_message);
  std::abort();  // libpng's png_error never returns
}

// C++ cannot pass "..." on to another variadic function, so this calls libtiff's va_list twin. For
// TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width), `ap` starts at &width and TIFFVGetField stores
// the value there. `tag` tells libtiff how many pointers to take and of which types, so the
// caller's arguments must match it exactly.
extern "C" int TIFFGetField(TIFF* tif, uint32_t tag, ...) {
  static const auto real = reinterpret_cast<decltype(&TIFFVGetField)>(Resolve(kTiff, "TIFFVGetField"));
  va_list ap;
  va_start(ap, tag);
  const int result = real(tif, tag, ap);
  // Each va_start needs its va_end in the same function, which is why the result waits in a
  // variable.
  va_end(ap);
  return result;
}

// Works like TIFFGetField above, but through the call that fills in the TIFF default for an absent
// tag, such as 1 for bits per sample.
extern "C" int TIFFGetFieldDefaulted(TIFF* tif, uint32_t tag, ...) {
  static const auto real =
      reinterpret_cast<decltype(&TIFFVGetFieldDefaulted)>(Resolve(kTiff, "TIFFVGetFieldDefaulted"));
  va_list ap;
  va_start(ap, tag);
  const int result = real(tif, tag, ap);
  va_end(ap);
  return result;
}

// The quieting hooks load nothing: they are kept until their library is loaded.
extern "C" l_int32 setMsgSeverity(l_int32 newsev) {
  {
    // The lock covers the check and the recording together. Were it released between them, the
    // library could load and replay in the gap, and the value would be recorded too late to have
    // any effect.
    std::lock_guard<std::mutex> lock(quietingMutex);
    if (!IsLoaded(kLept)) {
      // Keeps Leptonica's contract of returning the earlier severity without loading it: the last
      // recorded value, or the header's starting value. Two early calls with A and then B return
      // DEFAULT_SEVERITY and then A, and only B is replayed.
      const l_int32 previous = quieting.severity ? quieting.severityValue : DEFAULT_SEVERITY;
      quieting.severity = true;
      quieting.severityValue = newsev;
      return previous;
    }
  }
  // Reached only once Leptonica is loaded, so this never triggers a load. A missing symbol ends
  // the tool here, while the replay in Handle merely skips it.
  static const auto real = reinterpret_cast<decltype(&setMsgSeverity)>(Resolve(kLept, "setMsgSeverity"));
  return real(newsev);
}

// Before the load the last handler recorded wins, and a null one cancels an earlier request, since
// Handle does not replay null.
extern "C" void leptSetStderrHandler(void (*handler)(const char*)) {
  {
    std::lock_guard<std::mutex> lock(quietingMutex);
    if (!IsLoaded(kLept)) {
      quieting.leptHandler = handler;
      return;
    }
  }
  static const auto real = reinterpret_cast<decltype(&leptSetStderrHandler)>(Resolve(kLept, "leptSetStderrHandler"));
  real(handler);
}

extern "C" TIFFErrorHandler TIFFSetErrorHandler(TIFFErrorHandler handler) {
  {
    std::lock_guard<std::mutex> lock(quietingMutex);
    if (!IsLoaded(kTiff)) {
      // Null on the first call before the load: libtiff's own starting handler cannot be known
      // until the library is there.
      const TIFFErrorHandler previous = quieting.tiffErrorHandler;
      // Set even for a null handler, which is the usual way to silence libtiff and has to be
      // replayed like any other.
      quieting.tiffError = true;
      quieting.tiffErrorHandler = handler;
      return previous;
    }
  }
  static const auto real = reinterpret_cast<decltype(&TIFFSetErrorHandler)>(Resolve(kTiff, "TIFFSetErrorHandler"));
  return real(handler);
}

// Same course as TIFFSetErrorHandler, with its own flag and pointer, because libtiff keeps errors
// and warnings apart and either may be set alone.
extern "C" TIFFErrorHandler TIFFSetWarningHandler(TIFFErrorHandler handler) {
  {
    std::lock_guard<std::mutex> lock(quietingMutex);
    if (!IsLoaded(kTiff)) {
      const TIFFErrorHandler previous = quieting.tiffWarningHandler;
      quieting.tiffWarning = true;
      quieting.tiffWarningHandler = handler;
      return previous;
    }
  }
  static const auto real = reinterpret_cast<decltype(&TIFFSetWarningHandler)>(Resolve(kTiff, "TIFFSetWarningHandler"));
  return real(handler);
}
