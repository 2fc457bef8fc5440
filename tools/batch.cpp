#include "batch.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "analyze.h"
#include "input_walk.h"
#include "output_file.h"
#include "overlay.h"

namespace inklayout_tool {
namespace {

// A page on its way from the decoder to the output.
struct PageOutcome {
  int number = 0;
  std::string error;  // set when the page could not be read
  std::vector<std::string> warnings;
  DecodedPage page;  // the pixels, until the analysis is done
  PageResult result;
  std::vector<uint8_t> overlay, plot;
  std::string stages;
  std::string pictureError;
  size_t sequence = 0;  // among the pages analysed, in input order: numbers the pictures
};

// One input file of the batch, from the moment a worker takes it until its last page is written.
struct FileSlot {
  InputFile input;
  std::deque<PageOutcome> queue;
  size_t handedOver = 0;     // pages queued so far
  size_t analyzedPages = 0;  // in input order: pages the analysis is done with
  bool finished = false;
  std::string error;  // the file could not be read
};

struct Shared {
  explicit Shared(InputWalk w) : walk(std::move(w)) {}
  std::mutex mutex;
  std::condition_variable toWriter, toWorkers;
  std::deque<std::shared_ptr<FileSlot>> window;  // files in input order, oldest first
  InputWalk walk;
  bool walkDone = false;
  bool stop = false;
};

// Results of a later file waiting for an earlier one, per file: beyond this its worker waits.
constexpr size_t kQueuedPerFile = 8;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
}

// OUT.png becomes OUT-1.png, OUT-2.png, ... for the pages of a batch.
std::string NumberedPath(const std::string& path, size_t index) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  const std::string suffix = "-" + std::to_string(index + 1);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
  return path.substr(0, dot) + suffix + path.substr(dot);
}

bool AlreadyWritten(const Options& options, const InputFile& input) {
  // The first page's output is written last of a file's outputs: its presence says the file
  // was finished.
  struct stat info;
  const std::string path = OutputPath(options.outputDir, input.relative, 1, FileExtension(options.format));
  return stat(path.c_str(), &info) == 0;
}

// The next input to take, past those that --resume finds written; false at the end of the walk.
bool NextInput(const Options& options, InputWalk& walk, InputFile& input) {
  bool more = walk.Next(input);
  while (more && options.resume && input.error.empty() && input.warning.empty() && AlreadyWritten(options, input))
    more = walk.Next(input);
  return more;
}

// A decoded page on its way to the analysis, and a page that could not be read.
PageOutcome DecodedOutcome(DecodedPage&& decoded) {
  PageOutcome outcome;
  outcome.number = decoded.number;
  outcome.warnings = std::move(decoded.warnings);
  outcome.page = std::move(decoded);
  return outcome;
}

PageOutcome UnreadOutcome(int number, const std::string& reason) {
  PageOutcome outcome;
  outcome.number = number;
  outcome.error = reason;
  return outcome;
}

// Reads one input page by page (standard input from the bytes read before the batch began):
// "" when the file was read, else why it could not be.
std::string ReadInput(const Batch& batch, const InputFile& input, const ReadOptions& read, const PageSink& onPage,
                      const PageErrorSink& onPageError) {
  std::string error;
  const bool ok = input.path == "-" ? ReadEachPageFromMemory(batch.standardInput.data(), batch.standardInput.size(),
                                                             read, onPage, onPageError, error)
                                    : ReadEachPage(input.path, read, onPage, onPageError, error);
  if (ok) return "";
  return error.empty() ? "could not be read" : error;
}

void AnalyzeOutcome(const Options& options, const InputFile& input, PageOutcome& outcome, bool fresh) {
  InkLayoutContext* context = fresh ? ContextWithRules(options.rules) : nullptr;
  Analyzed analyzed = Analyze(options, input.path, outcome.page.number - 1, outcome.page, context);
  if (context != nullptr) inklayout_context_free(context);
  // Pictures need the pixels: drawn now, so that the pixels can go before the result waits.
  if (!options.overlay.empty() &&
      !OverlayPng(outcome.page.page, analyzed.result, outcome.overlay, outcome.pictureError))
    outcome.overlay.clear();
  if (!options.profilesPlot.empty() &&
      !ProfilesPlotPng(AnalyzedPage(analyzed), analyzed.result, outcome.plot, outcome.pictureError))
    outcome.plot.clear();
  outcome.stages = std::move(analyzed.stages);
  outcome.result = std::move(analyzed.result);
  outcome.page = DecodedPage();
}

void ReadFile(const Options& options, const Batch& batch, Shared& shared, const ReadOptions& read, FileSlot& slot) {
  const PageSink onPage = [&](DecodedPage&& decoded) {
    PageOutcome outcome = DecodedOutcome(std::move(decoded));
    if (options.independent) {
      AnalyzeOutcome(options, slot.input, outcome, true);
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.toWorkers.wait(lock, [&] {
        return shared.stop || shared.window.front().get() == &slot || slot.queue.size() < kQueuedPerFile;
      });
      if (shared.stop) return false;
      slot.queue.push_back(std::move(outcome));
      shared.toWriter.notify_all();
      return true;
    }
    // In input order: the page waits for the analysis, and this worker with it, so that each
    // worker holds at most one decoded page.
    std::unique_lock<std::mutex> lock(shared.mutex);
    const size_t mine = ++slot.handedOver;
    slot.queue.push_back(std::move(outcome));
    shared.toWriter.notify_all();
    shared.toWorkers.wait(lock, [&] { return shared.stop || slot.analyzedPages >= mine; });
    return !shared.stop;
  };
  const PageErrorSink onPageError = [&](int number, const std::string& reason) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    PageOutcome outcome = UnreadOutcome(number, reason);
    ++slot.handedOver;
    ++slot.analyzedPages;
    slot.queue.push_back(std::move(outcome));
    shared.toWriter.notify_all();
  };
  const std::string error = ReadInput(batch, slot.input, read, onPage, onPageError);
  std::lock_guard<std::mutex> lock(shared.mutex);
  slot.finished = true;
  slot.error = error;
  shared.toWriter.notify_all();
}

void Work(const Options& options, const Batch& batch, Shared& shared, PixelBudget& budget) {
  const ReadOptions read = ReadOptionsOf(options, &budget);
  const size_t jobs = static_cast<size_t>(options.jobs);
  const size_t windowLimit = options.independent ? 4 * jobs : jobs + 1;
  for (;;) {
    std::shared_ptr<FileSlot> slot;
    {
      std::unique_lock<std::mutex> lock(shared.mutex);
      shared.toWorkers.wait(lock, [&] { return shared.stop || shared.walkDone || shared.window.size() < windowLimit; });
      if (shared.stop || shared.walkDone) return;
      InputFile input;
      if (!NextInput(options, shared.walk, input)) {
        shared.walkDone = true;
        shared.toWriter.notify_all();
        shared.toWorkers.notify_all();
        return;
      }
      slot = std::make_shared<FileSlot>();
      slot->input = std::move(input);
      slot->finished = !slot->input.error.empty() || !slot->input.warning.empty();
      shared.window.push_back(slot);
      shared.toWriter.notify_all();
      if (slot->finished) continue;
    }
    ReadFile(options, batch, shared, read, *slot);
  }
}

int Rank(int status) {
  switch (status) {
    case kExitOk:
      return 0;
    case kExitUnreadable:
      return 1;
    case kExitNoMemory:
      return 2;
    case kExitUnwritable:
      return 3;
    default:
      return 4;
  }
}

// Whether the document holds one page or several: known from the arguments, or once the one
// input shows a second page or ends.
enum class DocumentPages { Unknown, One, Several };

// Writes the results in input order: the main thread's side of the batch.
struct Writer {
  const Options& options;
  const Batch& batch;
  const bool toFolder;  // one document per page into --output-dir
  const bool progress;  // a progress line on a terminal
  DocumentPages documentPages;
  OutputFile document;
  bool begun = false;                  // the document's beginning is written
  bool fatal = false;                  // nothing more can be written
  size_t pages = 0;                    // pages in the document so far
  size_t pictures = 0;                 // pages analysed so far
  PageOutcome held;                    // a file's first page, until its file ends (or shows a second page)
  const FileSlot* heldSlot = nullptr;  // the file of the page held, while one is
  InputOutcome current;                // the input whose pages are being written
  int status = kExitOk;
  size_t done = 0;

  Writer(const Options& o, const Batch& b)
      : options(o),
        batch(b),
        toFolder(!o.outputDir.empty()),
        progress(!o.quiet && b.several && isatty(b.messages)),
        documentPages(b.several ? DocumentPages::Several : DocumentPages::Unknown) {}

  bool Several() const { return documentPages == DocumentPages::Several; }

  void Fail(int code) {
    if (Rank(code) > Rank(status)) status = code;
  }

  void Say(const std::string& line) {
    const std::string text = (progress ? "\r\033[K" : "") + line + "\n";
    if (write(batch.messages, text.data(), text.size()) < 0) {
      // Nowhere left to say anything.
    }
  }

  static std::string Where(const FileSlot& slot, int number) {
    return slot.input.path == "-" ? "standard input"
                                  : slot.input.path + (number > 1 ? " page " + std::to_string(number) : "");
  }

  bool WriteDocument(const std::string& text) {
    if (fatal || text.empty()) return !fatal;
    std::string error;
    if (!WriteOutput(document, text.data(), text.size(), error, batch.interrupted)) {
      Say("inklayout: " + error);
      Fail(kExitUnwritable);
      fatal = true;
      return false;
    }
    return true;
  }

  void Begin() {
    if (begun) return;
    begun = true;
    // The document names its source file only when one file gives all its pages.
    const std::vector<std::string> sole = batch.several ? std::vector<std::string>() : batch.arguments;
    WriteDocument(DocumentBegin(options.format, Several(), HeadFor(options, sole)));
  }

  void DecideSeveral(bool value, const FileSlot& slot) {
    if (documentPages != DocumentPages::Unknown) return;
    documentPages = value ? DocumentPages::Several : DocumentPages::One;
    if (value && !toFolder && options.format == Format::Page) {
      Say("inklayout: " + Where(slot, 0) + " holds several pages and PAGE-XML one; use --output-dir");
      Fail(kExitUsage);
      fatal = true;
    }
  }

  // The record of page `number` of the current input: it was not written after all.
  void NotWritten(int number, PageStatus why, const std::string& error) {
    for (auto page = current.pages.rbegin(); page != current.pages.rend(); ++page) {
      if (page->number != number) continue;
      if (page->status == PageStatus::Written) {
        page->status = why;
        page->error = error;
      }
      return;
    }
  }

  // A file beside the document (a picture, the stage boxes): OUT, or OUT-N for the Nth page.
  void WritePicture(const std::string& path, size_t sequence, const void* bytes, size_t size, int number) {
    std::string error;
    const std::string target = Several() ? NumberedPath(path, sequence) : path;
    if (!WriteWholeOutput(target, bytes, size, error, batch.interrupted)) {
      Say("inklayout: " + error);
      Fail(kExitUnwritable);
      NotWritten(number, PageStatus::Unwritable, error);
    }
  }

  void Emit(const FileSlot& slot, const PageOutcome& outcome) {
    if (fatal) {
      NotWritten(outcome.number, PageStatus::Unwritable, "the output could not be written");
      return;
    }
    const PageResult& r = outcome.result;
    if (toFolder) {
      const std::string path =
          OutputPath(options.outputDir, slot.input.relative, outcome.number, FileExtension(options.format));
      const std::string text = DocumentBegin(options.format, false, HeadFor(options, {slot.input.path})) +
                               DocumentPage(options.format, r, 0, false) + DocumentEnd(options.format, false);
      std::string error;
      if (!MakeDirectories(DirectoryOf(path), error) ||
          !WriteWholeOutput(path, text.data(), text.size(), error, batch.interrupted)) {
        Say("inklayout: " + error);
        Fail(kExitUnwritable);
        NotWritten(outcome.number, PageStatus::Unwritable, error);
      }
    } else {
      Begin();
      if (!WriteDocument(DocumentPage(options.format, r, pages++, Several())))
        NotWritten(outcome.number, PageStatus::Unwritable, "the output could not be written");
    }
    if (!outcome.pictureError.empty()) {
      Say("inklayout: " + Where(slot, outcome.number) + ": " + outcome.pictureError);
      Fail(kExitUnwritable);
      NotWritten(outcome.number, PageStatus::Unwritable, outcome.pictureError);
    }
    if (!options.overlay.empty() && !outcome.overlay.empty())
      WritePicture(options.overlay, outcome.sequence, outcome.overlay.data(), outcome.overlay.size(), outcome.number);
    if (!options.profilesPlot.empty() && !outcome.plot.empty())
      WritePicture(options.profilesPlot, outcome.sequence, outcome.plot.data(), outcome.plot.size(), outcome.number);
    if (!options.stages.empty() && !outcome.stages.empty())
      WritePicture(options.stages, outcome.sequence, outcome.stages.data(), outcome.stages.size(), outcome.number);
    ++done;
    if (progress) {
      const std::string line = "\r\033[K[" + std::to_string(done) + "] " + Where(slot, outcome.number);
      if (write(batch.messages, line.data(), line.size()) < 0) {
      }
    }
  }

  void Release() {
    if (heldSlot == nullptr) return;
    const FileSlot* slot = heldSlot;
    heldSlot = nullptr;
    Emit(*slot, held);
    held = PageOutcome();
  }

  // The record of the input `slot` holds, begun with its first page or its end.
  InputOutcome& RecordOf(const FileSlot& slot) {
    if (current.path.empty()) {
      current.path = slot.input.path;
      current.relative = slot.input.relative;
    }
    return current;
  }

  void Page(const FileSlot& slot, PageOutcome& outcome) {
    InputOutcome& record = RecordOf(slot);
    record.pages.push_back(PageRecord{outcome.number, PageStatus::Written, "", outcome.warnings});
    PageRecord& page = record.pages.back();
    if (record.pages.size() == 2) {
      DecideSeveral(true, slot);
      if (!toFolder) Release();
    }
    if (!options.quiet)
      for (const std::string& warning : outcome.warnings)
        Say("inklayout: " + Where(slot, outcome.number) + ": " + warning);
    if (!outcome.error.empty()) {
      Say("inklayout: " + Where(slot, outcome.number) + ": " + outcome.error);
      Fail(kExitUnreadable);
      page.status = PageStatus::Unreadable;
      page.error = outcome.error;
      return;
    }
    const PageResult& r = outcome.result;
    if (r.code == INKLAYOUT_NO_MEMORY) {
      // Not written: an empty page would read as a page without text, and --resume retries it.
      Say("inklayout: " + Where(slot, outcome.number) + ": the analysis ran out of memory");
      Fail(kExitNoMemory);
      page.status = PageStatus::NoMemory;
      page.error = "the analysis ran out of memory";
      return;
    }
    outcome.sequence = pictures++;
    if (options.verbose) {
      char line[256];
      std::snprintf(line, sizeof line, ": %dx%d, scale %.4g (%s), found %d", r.width, r.height, r.scale.factor,
                    r.scale.reason.c_str(), r.found);
      Say("inklayout: " + slot.input.path + " page " + std::to_string(r.pageIndex + 1) + line);
    }
    // A folder's first page of a file waits for the file's end; one document waits for the
    // first page of a lone input until it is known whether a second follows.
    if ((toFolder && outcome.number == 1) || (!toFolder && documentPages == DocumentPages::Unknown)) {
      held = std::move(outcome);
      heldSlot = &slot;
      return;
    }
    Emit(slot, outcome);
  }

  void FileEnd(const FileSlot& slot) {
    InputOutcome& record = RecordOf(slot);
    if (!slot.input.error.empty()) {
      Say("inklayout: " + slot.input.path + ": " + slot.input.error);
      Fail(kExitUnreadable);
      record.error = slot.input.error;
    } else if (!slot.input.warning.empty()) {
      if (!options.quiet) Say("inklayout: " + slot.input.path + ": " + slot.input.warning);
      record.warning = slot.input.warning;
    } else if (!slot.error.empty()) {
      Say("inklayout: " + Where(slot, 0) + ": " + slot.error);
      Fail(kExitUnreadable);
      record.error = slot.error;
    }
    DecideSeveral(record.pages.size() > 1, slot);
    Release();
    if (batch.onInput) batch.onInput(current);
    current = InputOutcome();
  }

  // The end of the document; on an interruption the pages finished so far make it up.
  void Finish(bool finishedFile) {
    if (toFolder) {
      if (finishedFile) Release();
      return;
    }
    if (!fatal && heldSlot != nullptr) {
      DecideSeveral(false, *heldSlot);
      Release();
    }
    if (!fatal && (begun || Several())) {
      Begin();
      WriteDocument(DocumentEnd(options.format, Several()));
    }
    std::string error;
    if (fatal || !begun) {
      DiscardOutput(document);
    } else if (!CommitOutput(document, error)) {
      Say("inklayout: " + error);
      Fail(kExitUnwritable);
    }
  }
};

// One input and one job: each page is read, analysed and written on this thread, with no worker
// to start and hand pages over to (which cost a small page as much as its analysis).
int RunOnThisThread(const Options& options, Batch& batch, Writer& writer) {
  InputWalk inputs(batch.arguments, WalkOptionsOf(options));
  PixelBudget budget(options.maxPixels);
  const ReadOptions read = ReadOptionsOf(options, &budget);
  auto interrupted = [&] { return batch.interrupted != nullptr && batch.interrupted->load() != 0; };
  FileSlot slot;
  bool stopped = false;  // the file was left before its end
  bool more = NextInput(options, inputs, slot.input);
  while (more && !writer.fatal && !interrupted()) {
    if (slot.input.error.empty() && slot.input.warning.empty()) {
      const PageSink onPage = [&](DecodedPage&& decoded) {
        PageOutcome outcome = DecodedOutcome(std::move(decoded));
        AnalyzeOutcome(options, slot.input, outcome, options.independent);
        writer.Page(slot, outcome);
        stopped = writer.fatal || interrupted();
        return !stopped;
      };
      const PageErrorSink onPageError = [&](int number, const std::string& reason) {
        PageOutcome outcome = UnreadOutcome(number, reason);
        writer.Page(slot, outcome);
      };
      slot.error = ReadInput(batch, slot.input, read, onPage, onPageError);
    }
    slot.finished = !stopped;
    if (writer.fatal || interrupted()) break;
    writer.FileEnd(slot);
    more = false;  // one input: the batch is not several
  }
  const bool early = writer.fatal || interrupted();
  writer.Finish(!early || writer.heldSlot == nullptr || slot.finished);
  if (interrupted()) writer.status = 128 + batch.interrupted->load();
  if (early) {
    std::fflush(nullptr);
    std::_Exit(writer.status);
  }
  return writer.status;
}

}  // namespace

size_t PagesWritten(const InputOutcome& input) {
  size_t written = 0;
  for (const PageRecord& page : input.pages) written += page.status == PageStatus::Written ? 1 : 0;
  return written;
}

bool SeveralFromArguments(const std::vector<std::string>& arguments, bool recursive) {
  if (arguments.size() > 1) return true;
  struct stat info;
  return recursive && arguments.size() == 1 && arguments[0] != "-" && stat(arguments[0].c_str(), &info) == 0 &&
         S_ISDIR(info.st_mode);
}

int RunBatch(const Options& options, Batch& batch) {
  Writer writer(options, batch);
  std::string error;
  if (writer.toFolder && !MakeDirectories(options.outputDir, error)) {
    writer.Say("inklayout: " + error);
    return kExitUnwritable;
  }
  if (!writer.toFolder) {
    if (!OpenOutput(options.output, writer.document, error)) {
      writer.Say("inklayout: " + error);
      return kExitUnwritable;
    }
    if (batch.several) writer.Begin();
  }

  if (options.jobs == 1 && !batch.several) return RunOnThisThread(options, batch, writer);

  Shared shared{InputWalk(batch.arguments, WalkOptionsOf(options))};
  // Room for one largest page per worker: a worker holds at most one decoded page at a time, so
  // the page that the output waits for always finds room.
  const uint64_t jobs = static_cast<uint64_t>(options.jobs);
  PixelBudget budget(options.maxPixels > UINT64_MAX / jobs ? UINT64_MAX : options.maxPixels * jobs);
  // Stop signals reach the main thread only, whose blocking calls they interrupt.
  sigset_t stopSignals, previous;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
  std::vector<std::thread> workers;
  for (int i = 0; i < options.jobs; ++i) workers.emplace_back([&] { Work(options, batch, shared, budget); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  auto interrupted = [&] { return batch.interrupted != nullptr && batch.interrupted->load() != 0; };
  std::unique_lock<std::mutex> lock(shared.mutex);
  while (!writer.fatal && !interrupted()) {
    auto ready = [&] {
      if (shared.window.empty()) return shared.walkDone;
      const FileSlot& front = *shared.window.front();
      return !front.queue.empty() || front.finished;
    };
    if (!ready()) {
      // Woken by the workers; the timeout only notices an interruption.
      shared.toWriter.wait_for(lock, std::chrono::milliseconds(100));
      continue;
    }
    if (shared.window.empty()) break;
    std::shared_ptr<FileSlot> front = shared.window.front();
    if (!front->queue.empty()) {
      PageOutcome outcome = std::move(front->queue.front());
      front->queue.pop_front();
      shared.toWorkers.notify_all();
      lock.unlock();
      if (!options.independent && outcome.error.empty()) {
        AnalyzeOutcome(options, front->input, outcome, false);
        lock.lock();
        ++front->analyzedPages;
        shared.toWorkers.notify_all();
        lock.unlock();
      }
      writer.Page(*front, outcome);
      lock.lock();
      continue;
    }
    shared.window.pop_front();
    shared.toWorkers.notify_all();
    lock.unlock();
    writer.FileEnd(*front);
    lock.lock();
  }
  const bool early = writer.fatal || interrupted();
  if (early) {
    // Pages still queued give their room back, so that no worker waits for it.
    shared.stop = true;
    for (auto& slot : shared.window) slot->queue.clear();
    shared.toWorkers.notify_all();
  }
  // A held first page of a file that was not read to its end stays unwritten: --resume then
  // takes the file again.
  const bool heldFileRead = writer.heldSlot == nullptr || writer.heldSlot->finished;
  lock.unlock();
  if (writer.progress && write(batch.messages, "\r\033[K", 4) < 0) {
  }
  if (!early && writer.pictures == 0 && writer.status == kExitOk && !options.quiet)
    writer.Say("inklayout: warning: the inputs held no page to analyse");
  writer.Finish(!early || heldFileRead);
  if (interrupted()) writer.status = 128 + batch.interrupted->load();
  if (early) {
    // A worker may still be blocked in a read; nothing of theirs needs finishing.
    for (std::thread& worker : workers) worker.detach();
    std::fflush(nullptr);
    std::_Exit(writer.status);
  }
  for (std::thread& worker : workers) worker.join();
  return writer.status;
}

}  // namespace inklayout_tool
