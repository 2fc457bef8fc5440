// Writing an output where the user pointed it. A regular file (reached through any symlinks)
// is replaced at once when the document is complete: the text goes to a fresh temporary file
// beside it, created exclusively under a random name, which takes the old file's mode and is
// renamed over the target. Anything else (a terminal, a pipe, a FIFO, a device, standard
// output as `-` or /dev/stdout) is written in place, since renaming over it would replace it.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace inklayout_tool {

struct OutputFile {
  std::string name;  // as the user gave it, or "standard output"
  int fd = -1;
  bool ownsFd = false;    // false for the process's own descriptors
  std::string target;     // regular file replaced on Commit (empty when written in place)
  std::string temporary;  // the file being written, renamed to target on Commit
};

// The descriptor already open under a path that names one (`-`, /dev/stdout, /dev/fd/N,
// /proc/self/fd/N), else -1.
int DescriptorAlias(const std::string& path);

// Where /dev/stderr and /dev/fd/2 write: the tool may keep its messages on another descriptor
// while the image libraries' own are muted.
void SetStandardErrorDescriptor(int fd);
int StandardErrorDescriptor();

// Opens `path` for a new document. False with the system's reason ("cannot write X: ...").
bool OpenOutput(const std::string& path, OutputFile& out, std::string& error);
// Writes all of `size` bytes, going on after a signal unless `stop` is set (non-zero) by then.
bool WriteOutput(OutputFile& out, const void* data, size_t size, std::string& error,
                 const std::atomic<int>* stop = nullptr);
// Puts the document in place (renames the temporary over the target) and closes it.
bool CommitOutput(OutputFile& out, std::string& error);
// Closes without replacing anything: a temporary file is removed, the old target kept.
void DiscardOutput(OutputFile& out);

// Writes a whole document to `path` in one go (open, write, commit; discarded on failure).
bool WriteWholeOutput(const std::string& path, const void* data, size_t size, std::string& error,
                      const std::atomic<int>* stop = nullptr);

// Creates `path` and its missing parents as directories (like mkdir -p).
bool MakeDirectories(const std::string& path, std::string& error);

}  // namespace inklayout_tool
