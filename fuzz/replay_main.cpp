// Replays inputs through a fuzz target without libFuzzer: every file named, and every file in
// every folder named, is one input. Saved crashes and the seed corpus run as ordinary tests.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int Replay(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return 0;
  std::vector<uint8_t> data;
  uint8_t buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + got);
  std::fclose(f);
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat info;
    if (stat(argv[i], &info) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      inputs += Replay(argv[i]);
      continue;
    }
    DIR* dir = opendir(argv[i]);
    while (dir != nullptr) {
      dirent* entry = readdir(dir);
      if (entry == nullptr) break;
      if (entry->d_name[0] != '.') inputs += Replay(std::string(argv[i]) + "/" + entry->d_name);
    }
    if (dir != nullptr) closedir(dir);
  }
  std::printf("%d passed, 0 failed\n", inputs);
  return 0;
}
