// inklayout: layout analysis of scanned pages from the command line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "analyse.h"
#include "formats.h"
#include "image_io.h"
#include "inklayout/inklayout.h"
#include "overlay.h"
#include "scale.h"

using namespace inklayout_tool;

namespace {

const char* kUsage =
    "usage: inklayout [analyze] [options] IMAGE...\n"
    "       inklayout region [options] IMAGE...\n"
    "\n"
    "analyze (the default) finds the text blocks of each page; region analyses each whole page\n"
    "as one region and adds its line table and row and column profiles to JSON.\n"
    "IMAGE is any image Leptonica reads (PNG, TIFF with all its pages, JPEG, PNM/PBM, BMP, WebP)\n"
    "or, with -r, a directory. Grey and colour pages are binarised first.\n"
    "\n"
    "  --mode N              0 general mode: text blocks (default); 4: merged components\n"
    "  --region L,T,R,B      analyse only this rectangle (right and bottom exclusive)\n"
    "  --format F            json (default), jsonl, page (PAGE-XML 2019), hocr, alto (ALTO v4), tsv\n"
    "  --output FILE         write the document to FILE instead of standard output ('-')\n"
    "  --output-dir DIR      write one document per page into DIR\n"
    "  --overlay OUT.png     draw the blocks over the page (OUT-N.png for the Nth page of a batch)\n"
    "  --profiles-plot OUT.png  (region) draw the page beside its profiles, row peaks marked\n"
    "  --binarize M          otsu (default), sauvola or threshold=N for grey and colour pages\n"
    "  --scale S             auto (default), none, or a factor F in (0, 1]: analyse a reduced page\n"
    "                        and report rectangles on the original page\n"
    "  -r, --recursive       analyse the images in directories\n"
    "  --jobs N              decode (and with --independent also analyse) N pages at once\n"
    "  --independent         analyse every page with a fresh analysis context, so that each\n"
    "                        result depends on that page alone. Without it the library's size\n"
    "                        bound carries from page to page in input order, as in one process\n"
    "                        calling the library page after page. Choose --independent for\n"
    "                        reproducible per-page results and parallel speed; leave it out to\n"
    "                        match what an application calling the classic functions sees.\n"
    "  --verbose             say on standard error what was chosen for each page\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 every page analysed; 1 some file could not be read (each is named on\n"
    "standard error, the others are still analysed); 2 bad usage; 3 an output could not be written.\n";

// strtol reports overflow only through errno, so errno is cleared first. An empty string leaves
// end at text, and "12x" leaves it at the x; both are refused. The value is overwritten even when
// the result is false, so callers must look at the result first.
bool ParseInt(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// The trailing %c is there to catch leftovers: "1,2,3,4" converts four items and passes,
// "1,2,3,4x" converts five and "1,2,3" three, and both fail. The region is written only after
// every check has passed.
bool ParseRegion(const char* text, LayoutRect& region) {
  long v[4];
  char tail;
  if (std::sscanf(text, "%ld,%ld,%ld,%ld%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
  // long can be wider than 32 bits, and the casts below would then silently change a larger
  // number.
  for (long x : v)
    if (x < INT32_MIN || x > INT32_MAX) return false;
  region = LayoutRect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                      static_cast<int32_t>(v[3])};
  return true;
}

// stat follows symlinks, so a link to a directory counts as one; a path that cannot be examined
// counts as no directory.
bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Judges by the ending alone, whatever the case: "Scan.TIF" passes. The name must be longer than
// the ending, so a file called just ".png" does not.
bool LooksLikeImage(const std::string& name) {
  static const char* kEndings[] = {".pbm", ".pgm",  ".ppm", ".pnm",  ".png", ".tif", ".tiff",
                                   ".jpg", ".jpeg", ".bmp", ".webp", ".gif", ".jp2"};
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* ending : kEndings) {
    const size_t n = std::strlen(ending);
    if (lower.size() > n && lower.compare(lower.size() - n, n, ending) == 0) return true;
  }
  return false;
}

// Appends the images below the folder depth first. readdir promises no order, so the names are
// sorted to give the same page order on every run; that order decides picture numbers and, without
// --independent, what carries from page to page.
void ListImages(const std::string& folder, std::vector<std::string>& files) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    if (IsDirectory(path)) {
      ListImages(path, files);
    } else if (LooksLikeImage(name)) {
      files.push_back(path);
    }
  }
}

// Writes a document through a temporary file: a failure leaves no half-written output.
bool WriteDocument(const std::string& path, const std::string& text) {
  // The flush belongs to the test: a full disk or closed pipe may show up only when the buffered
  // text is really written.
  if (path == "-") return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces the old document in a single step.
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first in the expression so that the file is closed even after a failed write.
  // Its result counts too, because the last buffered bytes are written there.
  if (file != nullptr) ok = std::fclose(file) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

// OUT.png becomes OUT-1.png, OUT-2.png, ... for the pages of a batch.
std::string NumberedPath(const std::string& path, size_t index) {
  // A dot before the last slash belongs to a folder: "out.d/plot" with index 0 becomes
  // "out.d/plot-1", while "plot.png" becomes "plot-1.png".
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  const std::string suffix = "-" + std::to_string(index + 1);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

// Drops the folder and the last ending only, so "scans/a.b.png" gives "a.b".
std::string Stem(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The image libraries under Leptonica print their own complaints about bad files; while pages
// are decoded standard error is muted, so that each failure gets the tool's one line only.
class MutedStandardError {
 public:
  // Text already buffered is flushed while descriptor 2 still leads to the real standard error.
  // The swap happens only if both the saved copy and /dev/null could be opened, because without
  // the copy there would be no way back.
  MutedStandardError() {
    std::fflush(stderr);
    saved_ = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~MutedStandardError() {
    // Flushing before the descriptor is put back sends whatever was buffered during the muted time
    // to /dev/null as well.
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

// The outcome of reading one file, handed from a decoding task to the main thread. It owns the
// decoded pages, and the analysis tasks point into them, so it must stay in place until those
// tasks have finished.
struct Decoded {
  std::string path;
  bool ok = false;
  std::string error;
  std::vector<DecodedPage> pages;
};

// The options that take a file or folder name, and where each is kept.
std::string* PathOption(Options& options, const std::string& arg) {
  // The result points into options, so the caller can store the value straight through it. A null
  // result means the argument is some other option, and the chain of tests in ParseArguments goes
  // on.
  if (arg == "--output" || arg == "-o") return &options.output;
  if (arg == "--output-dir") return &options.outputDir;
  if (arg == "--overlay") return &options.overlay;
  if (arg == "--profiles-plot") return &options.profilesPlot;
  return nullptr;
}

// Returns -1 when the run should go on, otherwise the exit status to stop with: 0 after --help or
// --version, 2 for bad usage. Options and image names may be mixed in any order.
int ParseArguments(int argc, char** argv, Options& options, std::vector<std::string>& inputs) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the option and moves the loop's own i past it, so the value is not
    // read again as an option or image. It does not look at the value itself, which is how
    // "--output -" and negative numbers get through.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "inklayout: %s needs a value (see --help)\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    long number = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("inklayout %s\n", inklayout_version_string());
      return 0;
    } else if ((arg == "analyze" || arg == "region") && inputs.empty() && i == 1) {
      // The command word counts only as the very first argument. Anywhere later, "region" is taken
      // as the name of an image.
      options.region = arg == "region";
    } else if (arg == "--mode") {
      const char* v = value("--mode");
      if (v == nullptr || !ParseInt(v, INT32_MIN, INT32_MAX, number)) return 2;
      options.mode = static_cast<int32_t>(number);
    } else if (arg == "--region") {
      const char* v = value("--region");
      if (v == nullptr || !ParseRegion(v, options.regionRect)) {
        std::fprintf(stderr, "inklayout: --region needs L,T,R,B\n");
        return 2;
      }
      options.haveRegion = true;
    } else if (arg == "--format") {
      const char* v = value("--format");
      if (v == nullptr || !ParseFormat(v, options.format)) {
        std::fprintf(stderr, "inklayout: --format is one of json, jsonl, page, hocr, alto, tsv\n");
        return 2;
      }
    } else if (std::string* path = PathOption(options, arg)) {
      const char* v = value(arg.c_str());
      if (v == nullptr) return 2;
      *path = v;
    } else if (arg == "--binarize") {
      const char* v = value("--binarize");
      if (v == nullptr) return 2;
      // The threshold form is recognised by its prefix: for "threshold=128" the ten characters up
      // to the equals sign are skipped and ParseInt sees "128". 0 and 256 are refused.
      const std::string method = v;
      if (method == "otsu") {
        options.binarize.method = Binarization::Otsu;
      } else if (method == "sauvola") {
        options.binarize.method = Binarization::Sauvola;
      } else if (method.rfind("threshold=", 0) == 0 && ParseInt(method.c_str() + 10, 1, 255, number)) {
        options.binarize.method = Binarization::Threshold;
        options.binarize.threshold = static_cast<int>(number);
      } else {
        std::fprintf(stderr, "inklayout: --binarize is otsu, sauvola or threshold=N (1..255)\n");
        return 2;
      }
    } else if (arg == "--scale") {
      const char* v = value("--scale");
      if (v == nullptr || !ParseScale(v, options.scale)) {
        std::fprintf(stderr, "inklayout: --scale is auto, none or a factor in (0, 1]\n");
        return 2;
      }
    } else if (arg == "-r" || arg == "--recursive") {
      options.recursive = true;
    } else if (arg == "--jobs" || arg == "-j") {
      const char* v = value("--jobs");
      if (v == nullptr || !ParseInt(v, 1, 256, number)) {
        std::fprintf(stderr, "inklayout: --jobs needs a number from 1 to 256\n");
        return 2;
      }
      options.jobs = static_cast<int>(number);
    } else if (arg == "--independent") {
      options.independent = true;
    } else if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "inklayout: unknown option %s (see --help)\n", arg.c_str());
      return 2;
    } else {
      // A lone "-" lands here too, since the unknown-option test above wants more than one
      // character.
      inputs.push_back(arg);
    }
  }
  if (inputs.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return -1;
}

}  // namespace

// Runs in three stages: arguments become a flat list of files, the files are decoded and analysed
// window by window, and the documents are written at the end from the collected results. Pictures
// are the exception and are drawn inside each window, while the pixels still exist. A page that
// fails does not stop the run; it only changes the exit status.
int main(int argc, char** argv) {
  Options options;
  std::vector<std::string> inputs;
  const int parsed = ParseArguments(argc, argv, options, inputs);
  if (parsed >= 0) return parsed;
  QuietImageLibrary();

  // The order here is the input order that everything below keeps. Without -r a directory is
  // passed on to ReadPages like any other name.
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    if (options.recursive && IsDirectory(input)) {
      ListImages(input, files);
    } else {
      files.push_back(input);
    }
  }

  int status = 0;
  std::vector<Analysed> analysed;
  // The progress line rewrites itself with terminal control codes, so it is shown only on a
  // terminal and only when there is more than one file.
  const bool progress = isatty(2) && files.size() > 1;
  size_t done = 0;
  // Decode a window of files in parallel; analyse in input order (the size bound carries from
  // page to page), or, with --independent, in parallel on fresh contexts.
  for (size_t start = 0; start < files.size(); start += static_cast<size_t>(options.jobs)) {
    // With 10 files and 4 jobs the windows are files 0-3, 4-7 and 8-9. The window size also bounds
    // how many files' pixels are held at once.
    const size_t end = std::min(files.size(), start + static_cast<size_t>(options.jobs));
    std::vector<std::future<Decoded>> decoding;
    for (size_t f = start; f < end; ++f) {
      // f is captured by value because the loop changes it before the task may run; the rest lives
      // until main ends. With one job the task is deferred, which means it runs inside get() on
      // this thread.
      decoding.push_back(std::async(options.jobs > 1 ? std::launch::async : std::launch::deferred, [&, f] {
        Decoded d;
        d.path = files[f];
        d.ok = ReadPages(files[f], options.binarize, d.pages, d.error);
        return d;
      }));
    }
    std::vector<Decoded> window;
    {
      // Deferred decoding happens inside get(), so the muting has to cover this loop. It ends with
      // the block, before any of the tool's own messages are printed.
      MutedStandardError muted;
      for (auto& future : decoding) window.push_back(future.get());
    }

    std::vector<std::future<Analysed>> analyses;
    // The tasks hold pointers into window, so window must not grow or shrink from here on. It is
    // declared before analyses and therefore destroyed after it, and a std::async future waits for
    // its task when destroyed.
    for (Decoded& d : window) {
      if (!d.ok) continue;
      for (size_t p = 0; p < d.pages.size(); ++p) {
        const DecodedPage* page = &d.pages[p];
        const std::string path = d.path;
        const int index = static_cast<int>(p);
        if (options.independent) {
          analyses.push_back(
              std::async(options.jobs > 1 ? std::launch::async : std::launch::deferred, [&options, path, index, page] {
                // The context is created and freed within the task, so no two pages share one,
                // even when they run at the same time.
                InkLayoutContext* context = inklayout_context_new();
                Analysed a = Analyse(options, path, index, *page, context);
                inklayout_context_free(context);
                return a;
              }));
        } else {
          // Analyse runs right here, one page after another in input order. The promise only wraps
          // the finished result, so that the collecting loop below can treat both ways alike.
          std::promise<Analysed> ready;
          ready.set_value(Analyse(options, path, index, *page, nullptr));
          analyses.push_back(ready.get_future());
        }
      }
    }
    // Walks the window in the same order and skips the same failed files as the loop that filled
    // analyses, so next stays in step with the pages. Afterwards it holds the number of pages in
    // this window.
    size_t next = 0;
    for (Decoded& d : window) {
      if (!d.ok) {
        std::fprintf(stderr, "%sinklayout: %s: %s\n", progress ? "\r\033[K" : "", d.path.c_str(), d.error.c_str());
        status = 1;
        continue;
      }
      for (size_t p = 0; p < d.pages.size(); ++p) {
        analysed.push_back(analyses[next++].get());
        const PageResult& r = analysed.back().result;
        if (options.verbose) {
          std::fprintf(stderr, "inklayout: %s page %d: %dx%d, scale %.4g (%s), found %d\n", r.image.c_str(),
                       r.pageIndex, r.width, r.height, r.scale.factor, r.scale.reason.c_str(), r.found);
        }
      }
      ++done;
      if (progress) std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done, files.size(), d.path.c_str());
    }
    // Pictures need the pixels: draw them now, and let the pixels go with the window.
    const bool singlePage = files.size() == 1 && next == 1;
    // This window's pages are the last next entries of analysed. Because a counts over the whole
    // run, picture numbers continue across windows: after a first window of 4 pages, the next
    // picture is "-5".
    for (size_t a = analysed.size() - next; a < analysed.size(); ++a) {
      Analysed& item = analysed[a];
      std::string error;
      if (!options.overlay.empty()) {
        // The name is used as given only for a single file with a single page; a lone TIFF with
        // several pages gets numbered pictures.
        const std::string target = singlePage ? options.overlay : NumberedPath(options.overlay, a);
        if (!WriteOverlay(*item.original, item.result, target, error)) {
          std::fprintf(stderr, "inklayout: %s\n", error.c_str());
          status = 3;
        }
      }
      if (!options.profilesPlot.empty() && options.region) {
        const std::string target = singlePage ? options.profilesPlot : NumberedPath(options.profilesPlot, a);
        if (!WriteProfilesPlot(item.analysedPage, item.result, target, error)) {
          std::fprintf(stderr, "inklayout: %s\n", error.c_str());
          status = 3;
        }
      }
      // analysed lives until the end of the run, so each entry gives up its page here and keeps
      // only its result. Otherwise memory would grow with the number of pages.
      item.analysedPage = PackedPage();
      item.original = nullptr;
    }
  }
  if (progress) std::fprintf(stderr, "\r\033[K");

  std::vector<PageResult> results;
  for (const Analysed& a : analysed) results.push_back(a.result);
  if (!options.outputDir.empty()) {
    // The result is not looked at because the folder may well exist already. If it could not be
    // made, WriteDocument fails below and names the file.
    mkdir(options.outputDir.c_str(), 0777);
    for (const PageResult& r : results) {
      // pageIndex counts from 0 and the name from 1: the pages of "a.tif" are stored as "a",
      // "a-p2", "a-p3", each followed by the format's extension.
      const std::string name = options.outputDir + "/" + Stem(r.image) +
                               (r.pageIndex > 0 ? "-p" + std::to_string(r.pageIndex + 1) : "") +
                               FileExtension(options.format);
      if (!WriteDocument(name, Render(options.format, {r}))) {
        std::fprintf(stderr, "inklayout: cannot write %s\n", name.c_str());
        status = 3;
      }
    }
  } else if (!results.empty()) {
    // The page count is known only after decoding, so this usage error comes after the analysis.
    // It returns before the document is written.
    if (options.format == Format::Page && results.size() > 1) {
      std::fprintf(stderr, "inklayout: PAGE-XML holds one page; use --output-dir for %zu pages\n", results.size());
      return 2;
    }
    if (!WriteDocument(options.output, Render(options.format, results))) {
      std::fprintf(stderr, "inklayout: cannot write %s\n", options.output.c_str());
      status = 3;
    }
  }
  return status;
}
