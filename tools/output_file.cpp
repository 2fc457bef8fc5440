/*
 * Turns a path into a descriptor and decides how the bytes reach their place. OpenOutput sorts the
 * path into an already open descriptor, which it duplicates, a new or existing regular file, which
 * it writes through a temporary, or something else, which it opens directly. The OutputFile
 * carries that choice on to WriteOutput and then to CommitOutput or DiscardOutput, one of which
 * must follow a successful open to close the descriptor. A non-empty temporary is what tells those
 * two that a rename or a removal is due.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace inklayout_tool {
namespace {

// Read when an output to standard error is opened, so a later change does not move outputs already
// open.
int g_standardError = 2;

// The error number is passed in so that callers take errno before clean-up calls such as close and
// unlink can overwrite it.
std::string Reason(const std::string& name, int error) { return "cannot write " + name + ": " + std::strerror(error); }

// "out.json" gives ".", "/out.json" gives "/", and "a/b/out.json" gives "a/b".
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The mode a new file gets from open(..., 0666): what the user's umask allows.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    // The mask can be read only by setting it, so it is put back at once. The static does this a
    // single time per process; a mask of 022 gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

bool ParseDescriptor(const char* text, int& fd) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Refuses text without digits, trailing characters, overflow and negatives. "/dev/fd/3x" is
  // therefore not an alias and is treated as an ordinary path.
  if (errno != 0 || end == text || *end != '\0' || value < 0 || value > INT_MAX) return false;
  fd = static_cast<int>(value);
  return true;
}

// A fresh file beside `target`, created exclusively under a random name.
bool OpenTemporary(const std::string& name, const std::string& target, mode_t mode, OutputFile& out,
                   std::string& error) {
  // The temporary shares the target's directory because rename cannot cross file systems.
  std::string pattern = DirectoryOf(target) + "/.inklayout-XXXXXX";
  const int fd = mkostemp(&pattern[0], O_CLOEXEC);
  if (fd < 0) {
    error = Reason(name, errno);
    return false;
  }
  // mkostemp creates the file readable by its owner alone, and fchmod sets the wanted mode without
  // the umask being applied again.
  if (fchmod(fd, mode) != 0) {
    error = Reason(name, errno);
    close(fd);
    unlink(pattern.c_str());
    return false;
  }
  // Filled in only on success, so after a failure the caller has nothing to close or remove.
  out.fd = fd;
  out.ownsFd = true;
  out.target = target;
  out.temporary = pattern;
  return true;
}

}  // namespace

void SetStandardErrorDescriptor(int fd) { g_standardError = fd; }
int StandardErrorDescriptor() { return g_standardError; }

int DescriptorAlias(const std::string& path) {
  int fd = -1;
  if (path == "-" || path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  if (path.rfind("/dev/fd/", 0) == 0 && ParseDescriptor(path.c_str() + 8, fd)) return fd;
  if (path.rfind("/proc/self/fd/", 0) == 0 && ParseDescriptor(path.c_str() + 14, fd)) return fd;
  return -1;
}

bool OpenOutput(const std::string& path, OutputFile& out, std::string& error) {
  // Starts from an empty state without closing anything, so an output still open must be committed
  // or discarded first.
  out = OutputFile();
  const int alias = DescriptorAlias(path);
  out.name = alias == 1 ? "standard output" : path;
  if (alias >= 0) {
    // Written where the descriptor already points, at its offset, as a shell redirection set it.
    const int fd = fcntl(alias == 2 ? g_standardError : alias, F_DUPFD_CLOEXEC, 3);
    // The duplicate is numbered 3 or higher, and closing it later leaves the original descriptor
    // open.
    if (fd < 0) {
      error = Reason(out.name, errno);
      return false;
    }
    out.fd = fd;
    out.ownsFd = true;
    return true;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    // Saved because the lstat below can overwrite errno. If lstat succeeds where stat found
    // nothing, the path is a symlink leading nowhere.
    const int reason = errno;
    struct stat link;
    if (reason != ENOENT || lstat(path.c_str(), &link) == 0) {
      // A dangling symlink is refused rather than guessed at.
      error = Reason(path, reason);
      return false;
    }
    return OpenTemporary(path, path, NewFileMode(), out, error);
  }
  if (S_ISREG(info.st_mode)) {
    // Through symlinks: the file they lead to is replaced, the links stay.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      error = Reason(path, errno);
      return false;
    }
    const std::string target = resolved;
    std::free(resolved);
    // Messages keep the path as given, while the temporary is made beside the resolved file.
    if (!OpenTemporary(path, target, info.st_mode & 07777, out, error)) return false;
    if (fchown(out.fd, info.st_uid, info.st_gid) != 0) {
      // Only an owner or root may give a file away; the copy then stays the writer's own.
    }
    return true;
  }
  // A FIFO, a device, a terminal: opened and written as it is.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = Reason(path, errno);
    return false;
  }
  out.fd = fd;
  out.ownsFd = true;
  return true;
}

bool WriteOutput(OutputFile& out, const void* data, size_t size, std::string& error, const std::atomic<int>* stop) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(out.fd, bytes, size);
    if (written < 0) {
      // With stop set, an interrupted write is reported as a failure instead of being retried.
      if (errno == EINTR && (stop == nullptr || stop->load() == 0)) continue;
      error = Reason(out.name, errno);
      return false;
    }
    // write may accept fewer bytes than asked, so the loop goes on from the first unwritten one.
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CommitOutput(OutputFile& out, std::string& error) {
  bool ok = true;
  // Closed before the rename because a delayed write error can surface here, and the old file must
  // then stay.
  if (out.fd >= 0 && out.ownsFd && close(out.fd) != 0) {
    error = Reason(out.name, errno);
    ok = false;
  }
  // Together with clearing temporary, this makes a second commit or a later discard do nothing.
  out.fd = -1;
  if (!out.temporary.empty()) {
    if (ok && rename(out.temporary.c_str(), out.target.c_str()) != 0) {
      error = Reason(out.name, errno);
      ok = false;
    }
    if (!ok) unlink(out.temporary.c_str());
    out.temporary.clear();
  }
  return ok;
}

void DiscardOutput(OutputFile& out) {
  if (out.fd >= 0 && out.ownsFd) close(out.fd);
  out.fd = -1;
  if (!out.temporary.empty()) unlink(out.temporary.c_str());
  out.temporary.clear();
}

bool WriteWholeOutput(const std::string& path, const void* data, size_t size, std::string& error,
                      const std::atomic<int>* stop) {
  OutputFile out;
  if (!OpenOutput(path, out, error)) return false;
  if (!WriteOutput(out, data, size, error, stop)) {
    DiscardOutput(out);
    return false;
  }
  return CommitOutput(out, error);
}

bool MakeDirectories(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    error = "cannot write " + path + ": " + std::strerror(ENOTDIR);
    return false;
  }
  const std::string parent = DirectoryOf(path);
  // Parents are made first, and the recursion ends at ".", "/" or a directory that exists.
  if (parent != path && parent != "." && parent != "/" && !MakeDirectories(parent, error)) return false;
  // EEXIST is accepted because the directory may have appeared since the stat. It also covers
  // "a/b/", whose parent "a/b" was just created by the recursion.
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace inklayout_tool
