// The batch: inputs walked lazily, decoded ahead by worker threads, analysed in input order on
// one context (or, with --independent, in parallel on fresh contexts), and each page's result
// written as soon as it and every page before it are done. Memory is bounded by the pages in
// flight, never by the length of the batch.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace inklayout_tool {

enum ExitStatus { kExitOk = 0, kExitUnreadable = 1, kExitUsage = 2, kExitUnwritable = 3, kExitNoMemory = 4 };
// An interrupted batch exits with 128 + the signal's number (130 for SIGINT, 143 for SIGTERM).

struct Batch {
  std::vector<std::string> arguments;             // as named on the command line
  std::vector<uint8_t> standardInput;             // the bytes of "-", read before the batch starts
  bool several = false;                           // known from the arguments to give several pages
  int messages = 2;                               // descriptor for the tool's own lines
  const std::atomic<int>* interrupted = nullptr;  // the signal that asks the batch to stop
};

// Whether the arguments alone say the batch can give more than one page: several arguments or
// a directory walked with -r. One file (or standard input) is several when it holds more than
// one page, which only reading it tells.
bool SeveralFromArguments(const std::vector<std::string>& arguments, bool recursive);

// Runs the batch to the end (or to an interruption) and returns the exit status.
int RunBatch(const Options& options, Batch& batch);

}  // namespace inklayout_tool
