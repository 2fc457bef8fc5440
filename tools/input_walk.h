// The inputs of a batch in order: the command-line arguments, with the images below each
// directory argument (with -r) walked lazily, one directory listing at a time, each sorted by
// name. Every input also gets the name its results take under --output-dir.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace inklayout_tool {

struct InputFile {
  std::string path;      // to read; "-" is standard input
  std::string relative;  // below its argument (a file argument: its base name; "-": "stdin")
  size_t argument = 0;   // which command-line argument it came from
  std::string error;     // set when the walk could not read it (the batch then fails with 1)
  std::string warning;   // set when the walk left it out on purpose, with the reason
};

bool LooksLikeImage(const std::string& name);

// The output of page `number` (1-based) of an input: DIR/RELATIVE[-pN]EXT.
std::string OutputPath(const std::string& outputDir, const std::string& relative, int number,
                       const std::string& extension);

struct WalkOptions {
  bool recursive = false;
  bool followSymlinks = false;  // directory symlinks below an argument
};

class InputWalk {
 public:
  InputWalk(std::vector<std::string> arguments, WalkOptions options);
  // The next input, or false at the end.
  bool Next(InputFile& file);

 private:
  struct Frame {
    std::string path, relative;
    std::vector<std::string> names;
    size_t next = 0;
    dev_t device = 0;
    ino_t inode = 0;
  };
  bool Enter(const std::string& path, const std::string& relative, size_t argument, InputFile& problem);

  std::vector<std::string> arguments_;
  WalkOptions options_;
  size_t nextArgument_ = 0;
  size_t argument_ = 0;
  std::vector<Frame> stack_;
  std::set<std::pair<dev_t, ino_t>> visited_;  // directories entered (only when following symlinks)
};

// With --output-dir, two results of one run must never share a path. Looks for inputs of
// different arguments that would, without reading any image; empty when there are none, else a
// message naming both. A file argument named like another's later page (X-p2) is refused as
// well, since the page count of X is not known before it is read.
std::string FindOutputClash(const std::vector<std::string>& arguments, const WalkOptions& options,
                            const std::string& outputDir, const std::string& extension);

}  // namespace inklayout_tool
