/*
 * Turns the command-line arguments into a stream of input files, one per call of Next, and checks
 * beforehand whether two inputs would end up in the same output file. Directories are walked depth
 * first with a stack of sorted name lists; Enter pushes one and Next consumes the top. Problems
 * travel in the same stream, as entries whose error or warning is set. The clash check compares
 * arguments pairwise by the names OutputPath would build, and uses a walk of its own where two
 * folders meet.
 */
#include "input_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace inklayout_tool {
namespace {

// Trailing slashes go first, so "scans/" gives "scans" and not an empty name.
std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The empty folder is the relative path of an argument's top directory; names there must not gain
// a leading slash.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsImageFile(const std::string& path) {
  struct stat info;
  return LooksLikeImage(BaseName(path)) && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// X-pN with N >= 2: the name of page N of X.
bool SplitPageSuffix(const std::string& name, std::string& stem) {
  const size_t at = name.rfind("-p");
  if (at == std::string::npos || at + 2 >= name.size()) return false;
  for (size_t i = at + 2; i < name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  // OutputPath writes neither "-p1" nor a leading zero, so "a-p1" and "a-p02" are ordinary names,
  // while "a-p2" and "a-p10" are page names.
  if (name[at + 2] == '0' || name.compare(at + 2, std::string::npos, "1") == 0) return false;
  stem = name.substr(0, at);
  return true;
}

}  // namespace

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

// The input's own ending is kept: "a.tif" with ".json" becomes "a.tif.json" and its second page
// "a.tif-p2.json". Thus "a.tif" and "a.png" do not collide.
std::string OutputPath(const std::string& outputDir, const std::string& relative, int number,
                       const std::string& extension) {
  return Join(outputDir, relative) + (number >= 2 ? "-p" + std::to_string(number) : "") + extension;
}

InputWalk::InputWalk(std::vector<std::string> arguments, WalkOptions options)
    : arguments_(std::move(arguments)), options_(options) {}

// Lists one directory (names only, sorted) onto the stack; false with `problem` set when it
// cannot be read or is already being walked (a loop through a symlink).
bool InputWalk::Enter(const std::string& path, const std::string& relative, size_t argument, InputFile& problem) {
  problem = InputFile{path, relative, argument, "", ""};
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    problem.error = std::strerror(errno);
    return false;
  }
  // The stack holds just the directories on the way down to this one, so a match means the
  // directory contains itself. Device and inode are compared because the path looks different on
  // each round.
  for (const Frame& frame : stack_) {
    if (frame.device == info.st_dev && frame.inode == info.st_ino) {
      problem.error = "directory loop (it contains itself through a symlink); not walked again";
      return false;
    }
  }
  // Must follow the loop test, since a directory still being walked is in the visited set as well
  // and would get the milder warning.
  if (options_.followSymlinks && !visited_.insert({info.st_dev, info.st_ino}).second) {
    problem.warning = "directory already walked through another path; not walked again";
    return false;
  }
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    problem.error = std::strerror(errno);
    return false;
  }
  Frame frame;
  frame.path = path;
  frame.relative = relative;
  frame.device = info.st_dev;
  frame.inode = info.st_ino;
  // readdir returns null both at the end and on failure, and only errno tells them apart. It is
  // cleared again after each entry because storing the name may change it, and saved before
  // closedir can.
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) frame.names.push_back(name);
    errno = 0;
  }
  const int readError = errno;
  closedir(dir);
  if (readError != 0) {
    problem.error = std::strerror(readError);
    return false;
  }
  std::sort(frame.names.begin(), frame.names.end());
  stack_.push_back(std::move(frame));
  return true;
}

// False means only that the arguments are used up. True hands out one entry, which may be a
// problem instead of an image, so callers must check error and warning.
bool InputWalk::Next(InputFile& file) {
  for (;;) {
    if (stack_.empty()) {
      if (nextArgument_ >= arguments_.size()) return false;
      argument_ = nextArgument_++;
      const std::string& argument = arguments_[argument_];
      file = InputFile{argument, argument == "-" ? "stdin" : BaseName(argument), argument_, "", ""};
      struct stat info;
      // A file named directly is handed out whatever its ending, and even if stat fails; only
      // names found in directories are filtered.
      if (argument == "-" || stat(argument.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return true;
      if (!options_.recursive) {
        file.error = "is a directory (-r analyses the images in it)";
        return true;
      }
      if (!Enter(argument, "", argument_, file)) return true;
      continue;
    }
    Frame& frame = stack_.back();
    if (frame.next >= frame.names.size()) {
      stack_.pop_back();
      continue;
    }
    // The strings are copied before Enter is called: it pushes onto the stack, which may move the
    // frames and leave the frame reference dangling.
    const std::string name = frame.names[frame.next++];
    const std::string path = Join(frame.path, name);
    const std::string relative = Join(frame.relative, name);
    file = InputFile{path, relative, argument_, "", ""};
    struct stat info;
    // lstat describes the link itself; for a link, the stat below then replaces info with its
    // target, so the later tests see what the link leads to.
    if (lstat(path.c_str(), &info) != 0) {
      file.error = std::strerror(errno);
      return true;
    }
    const bool link = S_ISLNK(info.st_mode);
    if (link && stat(path.c_str(), &info) != 0) {
      if (!LooksLikeImage(name)) continue;
      file.error = std::string("symlink to nothing readable: ") + std::strerror(errno);
      return true;
    }
    if (S_ISDIR(info.st_mode)) {
      if (link && !options_.followSymlinks) {
        file.warning = "symlink to a directory, not followed (see --follow-symlinks)";
        return true;
      }
      if (!Enter(path, relative, argument_, file)) return true;
      continue;
    }
    if (!LooksLikeImage(name)) continue;
    if (!S_ISREG(info.st_mode)) {
      file.warning = "not a regular file; left out";
      return true;
    }
    return true;
  }
}

std::string FindOutputClash(const std::vector<std::string>& arguments, const WalkOptions& options,
                            const std::string& outputDir, const std::string& extension) {
  struct Argument {
    std::string text, name;
    bool directory;
  };
  std::vector<Argument> list;
  for (const std::string& text : arguments) {
    struct stat info;
    // Without -r a directory is compared like a single file, by its name only.
    const bool directory = options.recursive && text != "-" && stat(text.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    list.push_back({text, text == "-" ? "stdin" : BaseName(text), directory});
  }
  auto clash = [&](const std::string& a, const std::string& b, const std::string& relative, int number) {
    return "inklayout: " + a + " and " + b + " would both be written to " +
           OutputPath(outputDir, relative, number, extension) +
           "; analyse them in separate runs or into separate output directories";
  };
  for (size_t j = 0; j < list.size(); ++j) {
    const Argument& b = list[j];
    for (size_t i = 0; i < j; ++i) {
      const Argument& a = list[i];
      std::string stem;
      if (!a.directory && !b.directory) {
        if (a.name == b.name) return clash(a.text, b.text, a.name, 1);
        // Page 2 of "a.tif" and the first page of a file named "a.tif-p2" share one output name.
        // The number passed is 1 because the name already carries the suffix.
        if (SplitPageSuffix(b.name, stem) && stem == a.name) return clash(a.text, b.text, b.name, 1);
        if (SplitPageSuffix(a.name, stem) && stem == b.name) return clash(a.text, b.text, a.name, 1);
      } else if (a.directory != b.directory) {
        const Argument& folder = a.directory ? a : b;
        const Argument& single = a.directory ? b : a;
        // A single file's output has no folder part, so only images directly in the folder can
        // meet it.
        if (IsImageFile(Join(folder.text, single.name))) {
          return clash(Join(folder.text, single.name), single.text, single.name, 1);
        }
        if (SplitPageSuffix(single.name, stem) && IsImageFile(Join(folder.text, stem))) {
          return clash(Join(folder.text, stem), single.text, single.name, 1);
        }
      }
    }
    if (!b.directory) continue;
    bool earlierFolder = false;
    // The walk below is needed only if an earlier argument is a folder too; a lone folder is not
    // read twice.
    for (size_t i = 0; i < j; ++i) earlierFolder = earlierFolder || list[i].directory;
    if (!earlierFolder) continue;
    // Two folders clash where both hold an image at the same path below them.
    InputWalk walk({b.text}, options);
    InputFile file;
    while (walk.Next(file)) {
      if (!file.error.empty() || !file.warning.empty()) continue;
      for (size_t i = 0; i < j; ++i) {
        // The relative path decides: "x/sub/a.png" and "y/sub/a.png" clash, "x/a.png" and
        // "y/sub/a.png" do not.
        if (list[i].directory && IsImageFile(Join(list[i].text, file.relative))) {
          return clash(Join(list[i].text, file.relative), file.path, file.relative, 1);
        }
      }
    }
  }
  return "";
}

}  // namespace inklayout_tool
