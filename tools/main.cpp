// inklayout: layout analysis of scanned pages from the command line.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "formats.h"
#include "image_io.h"
#include "inklayout/inklayout.h"
#include "input_walk.h"
#include "options.h"
#include "output_file.h"
#include "rules_file.h"
#include "scale.h"

using namespace inklayout_tool;

namespace {

// Runs the tool from its arguments to its exit status. ParseArguments fills Options and Given,
// CheckOptions refuses combinations that make no sense, and the rules file and clashing output
// names are dealt with next, all before an input is read. main then installs the stop handlers,
// reads standard input if it is named, moves standard error aside and hands the rest to RunBatch.
// The two checking steps return -1 to go on or an exit status to stop with. g_interrupted links
// the signal handler, the reading of standard input and the batch.
const char* kUsage =
    "usage: inklayout [analyze] [options] [--] IMAGE...\n"
    "       inklayout region [options] [--] IMAGE...\n"
    "\n"
    "analyze (the default) finds each page's structure: text regions with their whole lines in\n"
    "reading order, figures, separators and noise (--layout classic: the classic text blocks).\n"
    "region analyses each whole page as one classic region and adds its line table and row and\n"
    "column profiles to JSON.\n"
    "IMAGE is a PNG, TIFF (all its pages), JPEG, JPEG 2000, PNM/PBM, BMP, GIF or WebP file, '-'\n"
    "for standard input or, with -r, a directory. Grey and colour pages are binarised first.\n"
    "Options take their value as --opt VALUE or --opt=VALUE; '--' ends the options.\n"
    "\n"
    "  --layout L            structure (default) or classic\n"
    "  --mode N              (classic) 0 general mode: text blocks (default); 4: merged components\n"
    "  --region L,T,R,B      (classic) analyse only this rectangle (right and bottom exclusive)\n"
    "                        --mode and --region choose the classic layout\n"
    "  --format F            json (default), jsonl, page (PAGE-XML 2019), hocr, alto (ALTO v4), tsv\n"
    "  --output FILE         write the document to FILE instead of standard output ('-')\n"
    "  --output-dir DIR      write one document per page into DIR: DIR/NAME.EXT for the first\n"
    "                        page of an input, DIR/NAME-pN.EXT for page N >= 2, where NAME is\n"
    "                        the input's file name with its extension ('stdin' for '-'), or its\n"
    "                        path below a directory given with -r (directories are mirrored)\n"
    "  --resume              (with --output-dir) analyse only the inputs whose outputs are\n"
    "                        missing; an input's first page is written after its other pages\n"
    "  --overlay OUT.png     draw the blocks over the page (OUT-N.png for the Nth page of a batch)\n"
    "  --profiles-plot OUT.png  (region) draw the page beside its profiles, row peaks marked\n"
    "  --stages OUT.json     (structure) write each stage's boxes, for debugging (OUT-N.json for\n"
    "                        the Nth page of a batch)\n"
    "  --binarize M          otsu (default), sauvola or threshold=N for grey and colour pages\n"
    "  --scale S             auto (default), none, or a factor F in (0, 1]: analyse a reduced page\n"
    "                        and report rectangles on the original page\n"
    "  --max-pixels N        refuse pages of more than N pixels (default 268435456); the batch\n"
    "                        holds at most N pixels of decoded pages per job\n"
    "  -r, --recursive       analyse the images in directories (sorted by name)\n"
    "  --follow-symlinks     (with -r) also walk symlinked directories, each directory once\n"
    "  --jobs N              decode (and with --independent also analyse) N pages at once\n"
    "  --independent         analyse every page with a fresh analysis context, so that each\n"
    "                        result depends on that page alone. Without it the library's size\n"
    "                        bound carries from page to page in input order, as in one process\n"
    "                        calling the library page after page. Choose --independent for\n"
    "                        reproducible per-page results and parallel speed; leave it out to\n"
    "                        match what an application calling the classic functions sees.\n"
    "  --rules FILE          analyse the page structure with these rules: one 'name = value' a\n"
    "                        line, '#' comments; the others keep their defaults\n"
    "  --list-rules          print every rule of the page structure with its default value\n"
    "  --verbose             say on standard error what was chosen for each page\n"
    "  --quiet               no warnings and no progress line\n"
    "  --help, --version\n"
    "\n"
    "A regular output file is replaced only when its document is complete (keeping its mode);\n"
    "a FIFO, a device or standard output is written as it goes. Results are written in input\n"
    "order as soon as each page and the pages before it are done, whatever --jobs.\n"
    "\n"
    "Exit status: 0 every page analysed; 1 some file could not be read (each is named on\n"
    "standard error, the others are still analysed); 2 bad usage; 3 an output could not be\n"
    "written; 4 the analysis of some page ran out of memory (named, not written); 130 or 143\n"
    "interrupted by SIGINT or SIGTERM (the pages finished are written).\n";

// 0 until a stop signal arrives, then that signal's number. main adds it to 128 for the exit
// status: SIGINT (2) gives 130, SIGTERM (15) gives 143. Atomic because the handler may write it
// while any thread reads it.
std::atomic<int> g_interrupted{0};

// The first stop signal asks the batch to stop between pages; a second one ends the tool.
extern "C" void OnStopSignal(int signal) {
  // exchange stores the new signal and returns the old one in a single step, so of two signals
  // close together just one sees 0. For the later one the default action is restored and the
  // signal raised again; it stays blocked while its handler runs, so it ends the process as the
  // handler returns.
  if (g_interrupted.exchange(signal) != 0) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

// Accepts text that is a decimal integer from end to end and lies in low..high. "12x" fails
// because parsing stops at the x, "" because nothing was consumed, and a number too big for long
// long because of errno. `value` is written even on failure, so use it only after true.
bool ParseInt(const char* text, long long low, long long high, long long& value) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// Reads four comma-separated numbers and leaves `region` alone on failure. It does not look at
// their order; ParseArguments refuses an empty or inverted rectangle.
bool ParseRegion(const char* text, LayoutRect& region) {
  long v[4];
  char tail;
  // The trailing %c is there to catch leftovers: "0,0,100,50" converts 4 items and passes,
  // "0,0,100,50x" converts 5 and "0,0,100" only 3, and both are refused.
  if (std::sscanf(text, "%ld,%ld,%ld,%ld%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
  // long can be wider than the 32-bit rectangle fields, so the range is checked before the casts
  // below would cut a number short.
  for (long x : v)
    if (x < INT32_MIN || x > INT32_MAX) return false;
  region = LayoutRect{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), static_cast<int32_t>(v[2]),
                      static_cast<int32_t>(v[3])};
  return true;
}

// Returns the usage status so that a check can print and leave in one statement, as in `return
// Refuse(...)`.
int Refuse(const std::string& message) {
  std::fprintf(stderr, "inklayout: %s\n", message.c_str());
  return kExitUsage;
}

// What the command line said beyond the options themselves.
struct Given {
  // Records that an option was written, which its value cannot show: `--mode 0` equals the default
  // yet still selects the classic layout, and a written --output conflicts with --output-dir
  // whatever it names.
  bool mode = false, output = false, layout = false;
  std::vector<std::string> inputs;
};

// The options that take a file or folder name, and where each is kept.
std::string* PathOption(Options& options, const std::string& name) {
  // Returns the field itself, so ParseArguments can store the value through the pointer and also
  // compare addresses to see which option it was. Null means the name is not one of these.
  if (name == "--output" || name == "-o") return &options.output;
  if (name == "--output-dir") return &options.outputDir;
  if (name == "--overlay") return &options.overlay;
  if (name == "--profiles-plot") return &options.profilesPlot;
  if (name == "--stages") return &options.stages;
  return nullptr;
}

// Tells ParseArguments whether to consume a value. Keep it in step with the branches there: an
// option missing from this list has its `--opt=VALUE` form refused as taking no value.
bool TakesValue(const std::string& name) {
  static const char* kNames[] = {"--mode",       "--region",  "--format",        "--output",   "-o",
                                 "--output-dir", "--overlay", "--profiles-plot", "--binarize", "--scale",
                                 "--jobs",       "-j",        "--max-pixels",    "--layout",   "--rules",
                                 "--stages"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

// Returns -1 to go on, else the exit status.
int ParseArguments(int argc, char** argv, Options& options, Given& given) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // A lone "-" and an empty argument count as inputs, not options. After "--" everything does,
    // even "--help".
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      // The command word counts only as the very first argument. In `inklayout -r region` the word
      // is an input, and `inklayout -- region` reads a file of that name.
      if (!optionsEnded && i == 1 && (arg == "analyze" || arg == "region")) {
        options.region = arg == "region";
      } else {
        given.inputs.push_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string value;
    bool haveValue = false;
    const size_t equals = arg.find('=');
    // Splits at the first '=' only, so `--binarize=threshold=128` gives the option --binarize and
    // the value "threshold=128". Short options are not split: `-o=x` stays whole and ends as an
    // unknown option.
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      haveValue = true;
    }
    if (TakesValue(arg)) {
      if (!haveValue) {
        if (i + 1 >= argc) return Refuse(arg + " needs a value (see --help)");
        // Takes the next argument whatever it looks like and steps past it, so `--output -` works
        // and the "-" is not taken for an input.
        value = argv[++i];
      }
    } else if (haveValue) {
      return Refuse(arg + " takes no value");
    }
    long long number = 0;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      // --help, --version and --list-rules act as soon as they are reached, so a mistake before
      // them is still refused and whatever follows is not looked at. The text may sit in a buffer
      // until the flush, which is where a full disk shows up.
      return std::fflush(stdout) == 0 ? kExitOk : kExitUnwritable;
    } else if (arg == "--version") {
      std::printf("inklayout %s\n", inklayout_version_string());
      return std::fflush(stdout) == 0 ? kExitOk : kExitUnwritable;
    } else if (arg == "--list-rules") {
      std::fputs(DefaultRulesText().c_str(), stdout);
      return std::fflush(stdout) == 0 ? kExitOk : kExitUnwritable;
    } else if (arg == "--rules") {
      if (value.empty()) return Refuse(arg + " needs a file name");
      options.rulesFile = value;
    } else if (arg == "--mode") {
      // The range check leaves 0 to 4, and the second test drops 1, 2 and 3.
      if (!ParseInt(value.c_str(), 0, 4, number) || (number != 0 && number != 4))
        return Refuse("--mode is 0 (text blocks) or 4 (merged components), not " + value);
      options.mode = static_cast<int32_t>(number);
      given.mode = true;
    } else if (arg == "--region") {
      if (!ParseRegion(value.c_str(), options.regionRect)) return Refuse("--region needs L,T,R,B, not " + value);
      const LayoutRect& r = options.regionRect;
      if (r.right <= r.left || r.bottom <= r.top)
        return Refuse("--region " + value + " is empty or inverted (right must exceed left, bottom top)");
      options.haveRegion = true;
    } else if (arg == "--layout") {
      given.layout = true;
      if (value == "structure") {
        options.layout = Options::Layout::Structure;
      } else if (value == "classic") {
        options.layout = Options::Layout::Classic;
      } else {
        return Refuse("--layout is structure or classic, not " + value);
      }
    } else if (arg == "--format") {
      if (!ParseFormat(value, options.format))
        return Refuse("--format is one of json, jsonl, page, hocr, alto, tsv, not " + value);
    } else if (std::string* path = PathOption(options, arg)) {
      if (value.empty()) return Refuse(arg + " needs a file name");
      *path = value;
      // An address comparison covers both spellings, --output and -o.
      if (path == &options.output) given.output = true;
    } else if (arg == "--binarize") {
      if (value == "otsu") {
        options.binarize.method = Binarization::Otsu;
      } else if (value == "sauvola") {
        options.binarize.method = Binarization::Sauvola;
      } else if (value.rfind("threshold=", 0) == 0 && ParseInt(value.c_str() + 10, 1, 255, number)) {
        // The condition skipped the 10 characters of "threshold=" and parsed the rest, so
        // "threshold=128" stores 128. "threshold=0" and "threshold=256" fall through to the
        // refusal below.
        options.binarize.method = Binarization::Threshold;
        options.binarize.threshold = static_cast<int>(number);
      } else {
        return Refuse("--binarize is otsu, sauvola or threshold=N (1..255), not " + value);
      }
    } else if (arg == "--scale") {
      if (!ParseScale(value.c_str(), options.scale))
        return Refuse("--scale is auto, none or a factor in (0, 1], not " + value);
    } else if (arg == "--max-pixels") {
      if (!ParseInt(value.c_str(), 1, LLONG_MAX, number))
        return Refuse("--max-pixels needs a positive number of pixels, not " + value);
      options.maxPixels = static_cast<uint64_t>(number);
    } else if (arg == "-r" || arg == "--recursive") {
      options.recursive = true;
    } else if (arg == "--follow-symlinks") {
      options.followSymlinks = true;
    } else if (arg == "--resume") {
      options.resume = true;
    } else if (arg == "--jobs" || arg == "-j") {
      if (!ParseInt(value.c_str(), 1, 256, number)) return Refuse("--jobs needs a number from 1 to 256, not " + value);
      options.jobs = static_cast<int>(number);
    } else if (arg == "--independent") {
      options.independent = true;
    } else if (arg == "--verbose" || arg == "-v") {
      options.verbose = true;
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else {
      return Refuse("unknown option " + arg + " (see --help)");
    }
  }
  // Reached also by `inklayout analyze` alone, as the command word is not an input. The usage text
  // goes to standard error here, since nobody asked for it as output.
  if (given.inputs.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  // Modes and a rectangle belong to the classic analysis: asking for them asks for it.
  if ((given.mode || options.haveRegion) && !given.layout) options.layout = Options::Layout::Classic;
  return -1;
}

// Everything that can be refused is refused here, before any page is read or output written.
int CheckOptions(const Options& options, const Given& given, bool several) {
  if (options.region && options.haveRegion) return Refuse("region analyses whole pages; --region is for analyze");
  if (options.region && given.mode) return Refuse("region analyses in mode 0; --mode is for analyze");
  // Fires only for a written `--layout structure`: without --layout, ParseArguments has already
  // switched to classic when a mode or a rectangle was given.
  if (options.layout == Options::Layout::Structure && (given.mode || options.haveRegion))
    return Refuse("--mode and --region are for the classic layout (--layout classic)");
  if (!options.profilesPlot.empty() && !options.region) return Refuse("--profiles-plot is for region");
  if (!options.stages.empty() && !AnalyzesStructure(options)) return Refuse("--stages is for the page structure");
  if (!options.rulesFile.empty() && !AnalyzesStructure(options))
    return Refuse("--rules tunes the page structure; it is not for region or the classic layout");
  if (given.output && !options.outputDir.empty()) return Refuse("--output and --output-dir exclude each other");
  if (options.resume && options.outputDir.empty()) return Refuse("--resume needs --output-dir");
  if (options.followSymlinks && !options.recursive) return Refuse("--follow-symlinks needs -r");
  if (options.format == Format::Page && several && options.outputDir.empty())
    return Refuse("PAGE-XML holds one page and these inputs give several; use --output-dir");
  size_t standardInputs = 0;
  // The first "-" reads standard input to its end, so a second would have nothing left to read.
  for (const std::string& input : given.inputs) standardInputs += input == "-" ? 1 : 0;
  if (standardInputs > 1) return Refuse("standard input ('-') can be read once only");
  // Each output its own place: pictures are files, never where the document goes.
  const std::string document = options.outputDir.empty() ? options.output : "";
  for (const std::string* picture : {&options.overlay, &options.profilesPlot, &options.stages}) {
    if (picture->empty()) continue;
    // A picture name that stands for a descriptor is refused when there are several pages, because
    // each needs a numbered file of its own, and for one page when the document goes to the same
    // descriptor.
    if (DescriptorAlias(*picture) >= 0 && (several || DescriptorAlias(document) == DescriptorAlias(*picture)))
      return Refuse(*picture + " cannot take the pictures; name a file (OUT.png gives OUT-N.png per page)");
    // With --output-dir `document` is empty, and since empty picture names were skipped above,
    // this cannot match by accident.
    if (*picture == document) return Refuse(*picture + " is named for two outputs");
  }
  for (const std::string* a : {&options.overlay, &options.profilesPlot}) {
    // The two loops cover overlay with plot, overlay with stages and plot with stages. `a != b`
    // keeps the plot from being compared with itself.
    for (const std::string* b : {&options.profilesPlot, &options.stages}) {
      if (a != b && !a->empty() && *a == *b) return Refuse(*a + " is named for two outputs");
    }
  }
  return -1;
}

// Appends everything up to end of file to `bytes`. On failure `error` holds the system's reason
// and `bytes` keeps what had arrived before.
bool ReadStandardInput(std::vector<uint8_t>& bytes, std::string& error) {
  uint8_t buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      // The handlers are installed without SA_RESTART, so a stop signal makes a blocked read
      // return EINTR. Without a stop the read is simply tried again; with one this returns false,
      // and main turns it into the signal's exit status.
      if (errno == EINTR && g_interrupted.load() == 0) continue;
      error = std::strerror(errno);
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  Given given;
  const int parsed = ParseArguments(argc, argv, options, given);
  // Tested with >= 0 and not > 0, because --help and its like finish with the success status.
  if (parsed >= 0) return parsed;
  // Worked out from the arguments alone, before any input is opened, and used both by the option
  // checks and by the batch, so the two agree.
  const bool several = SeveralFromArguments(given.inputs, options.recursive);
  const int refused = CheckOptions(options, given, several);
  if (refused >= 0) return refused;
  std::string rulesError;
  // Read before standard input is consumed, so a mistake in the rules costs no input.
  if (!options.rulesFile.empty() && !ReadRulesFile(options.rulesFile, options.rules, rulesError))
    return Refuse(rulesError);
  // A single argument is skipped because the search compares inputs of different arguments.
  if (!options.outputDir.empty() && given.inputs.size() > 1) {
    const std::string clash =
        FindOutputClash(given.inputs, WalkOptionsOf(options), options.outputDir, FileExtension(options.format));
    if (!clash.empty()) {
      std::fprintf(stderr, "%s\n", clash.c_str());
      return kExitUsage;
    }
  }

  struct sigaction stop;
  std::memset(&stop, 0, sizeof stop);
  stop.sa_handler = OnStopSignal;
  // With an empty mask only the signal being handled is blocked, so a SIGTERM can interrupt the
  // SIGINT handler. The exchange in OnStopSignal then counts it as the second stop.
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no SA_RESTART: a blocked open or write returns
  // Must come before standard input is read: the read relies on the handler to stop it, and the
  // exit status relies on the number it stores.
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  // A reader that goes away is an output that cannot be written, said as such.
  std::signal(SIGPIPE, SIG_IGN);

  Batch batch;
  batch.arguments = given.inputs;
  batch.several = several;
  batch.interrupted = &g_interrupted;
  // CheckOptions let at most one "-" through, so this reads at most once. It also runs before
  // standard error is moved, so the plain fprintf below still reaches the user.
  for (const std::string& input : given.inputs) {
    if (input != "-") continue;
    std::string error;
    if (!ReadStandardInput(batch.standardInput, error)) {
      // Checked before the message, so that an interrupted read is not reported as an unreadable
      // input.
      if (g_interrupted.load() != 0) return 128 + g_interrupted.load();
      std::fprintf(stderr, "inklayout: standard input: %s\n", error.c_str());
      return kExitUnreadable;
    }
  }

  // The image libraries print their own complaints about bad files; their standard error goes
  // to /dev/null while the tool says each failure once, in its own words, on the original one.
  QuietImageLibrary();
  // Pushes out what stdio may still hold while descriptor 2 is the original; after the dup2 it
  // would go to /dev/null.
  std::fflush(stderr);
  // Asks for a copy numbered 3 or higher, so it cannot land on one of the standard descriptors if
  // that happens to be closed. CLOEXEC keeps it out of programs started with exec.
  batch.messages = fcntl(2, F_DUPFD_CLOEXEC, 3);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Redirects only when both descriptors exist. If either is missing, descriptor 2 stays as it is
  // and takes the tool's messages, so the libraries may be noisy but no failure goes unsaid.
  if (batch.messages >= 0 && null >= 0) {
    dup2(null, 2);
    // CannotLoad in lazy_images.cpp writes to this descriptor. Without the call its message about
    // a missing library would disappear into /dev/null.
    SetStandardErrorDescriptor(batch.messages);
  } else {
    batch.messages = 2;
  }
  // dup2 gave descriptor 2 its own hold on /dev/null, so closing this one does not undo the
  // redirection.
  if (null >= 0) close(null);
  // The batch's result becomes the exit status unchanged.
  return RunBatch(options, batch);
}
