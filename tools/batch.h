// The batch: inputs walked lazily, decoded ahead by worker threads, analysed in input order on
// one context (or, with --independent, in parallel on fresh contexts), and each page's result
// written as soon as it and every page before it are done. Memory is bounded by the pages in
// flight, never by the length of the batch.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "options.h"

namespace inklayout_tool {

enum ExitStatus { kExitOk = 0, kExitUnreadable = 1, kExitUsage = 2, kExitUnwritable = 3, kExitNoMemory = 4 };
// An interrupted batch exits with 128 + the signal's number (130 for SIGINT, 143 for SIGTERM).

// What became of one page of an input.
enum class PageStatus {
  Written,     // in the document, or in its own file under --output-dir
  Unreadable,  // the page could not be read
  NoMemory,    // the analysis ran out of memory: not written, so --resume takes the input again
  Unwritable,  // its document, its file or one of its pictures could not be written
};

struct PageRecord {
  int number = 0;  // 1-based page of its input
  PageStatus status = PageStatus::Written;
  std::string error;                  // why it is not Written, as said on standard error
  std::vector<std::string> warnings;  // said on standard error unless --quiet
};

// What became of one input, from its walk to its last page: made for each input the batch
// finishes (not for one an interruption leaves), in input order.
struct InputOutcome {
  std::string path;               // as walked ("-" for standard input)
  std::string relative;           // below its directory argument, as --output-dir mirrors it
  std::vector<PageRecord> pages;  // in page order, every page the input gave
  std::string error;              // the input itself could not be walked or read
  std::string warning;            // the input was passed over (e.g. not an image in a directory)
};

// The pages of an input that were written.
size_t PagesWritten(const InputOutcome& input);

struct Batch {
  std::vector<std::string> arguments;                // as named on the command line
  std::vector<uint8_t> standardInput;                // the bytes of "-", read before the batch starts
  bool several = false;                              // known from the arguments to give several pages
  int messages = 2;                                  // descriptor for the tool's own lines
  const std::atomic<int>* interrupted = nullptr;     // the signal that asks the batch to stop
  std::function<void(const InputOutcome&)> onInput;  // told of each input finished, if set
};

// Whether the arguments alone say the batch can give more than one page: several arguments or
// a directory walked with -r. One file (or standard input) is several when it holds more than
// one page, which only reading it tells.
bool SeveralFromArguments(const std::vector<std::string>& arguments, bool recursive);

// Runs the batch to the end (or to an interruption) and returns the exit status.
int RunBatch(const Options& options, Batch& batch);

}  // namespace inklayout_tool
