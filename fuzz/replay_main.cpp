// Replays inputs through a fuzz target without libFuzzer: every file named, and every file in
// every folder named, is one input. Saved crashes and the seed corpus run as ordinary tests.
// A replay that runs no input, or meets a path it cannot read, fails: a test that checked
// nothing must not pass.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

struct Tally {
  int passed = 0;
  int failed = 0;
};

void Fail(Tally& tally, const std::string& path, const char* why) {
  std::fprintf(stderr, "replay: %s: %s\n", path.c_str(), why);
  ++tally.failed;
}

void ReplayFile(const std::string& path, Tally& tally) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Fail(tally, path, std::strerror(errno));
  std::vector<uint8_t> data;
  uint8_t buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + got);
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) return Fail(tally, path, "read error");
  LLVMFuzzerTestOneInput(data.data(), data.size());
  ++tally.passed;
}

void ReplayPath(const std::string& path, Tally& tally) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return Fail(tally, path, std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return ReplayFile(path, tally);
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return Fail(tally, path, std::strerror(errno));
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  // In name order, so that a run reads the same way every time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) ReplayFile(path + "/" + name, tally);
}

}  // namespace

int main(int argc, char** argv) {
  Tally tally;
  for (int i = 1; i < argc; ++i) ReplayPath(argv[i], tally);
  if (tally.passed == 0 && tally.failed == 0) {
    std::fprintf(stderr, "replay: no input to run\n");
    tally.failed = 1;
  }
  std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
  return tally.failed == 0 ? 0 : 1;
}
