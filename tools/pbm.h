// Reading PBM files (P4 binary and P1 plain) into packed rows of the library's layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inklayout_tool {

struct PackedPage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
  std::vector<uint8_t> bits;  // height rows of bytesPerRow bytes, set bit = ink
  std::vector<const uint8_t*> rows;

  void PointRows();
};

// Parses a PBM held in memory. On failure returns false and says why in `error`.
bool ParsePbm(const uint8_t* data, size_t size, PackedPage& page, std::string& error);

// The width and height a PBM's header declares, without reading its raster; false when the
// header is malformed or declares no pixels.
bool PbmSize(const uint8_t* data, size_t size, int64_t& width, int64_t& height);

// Reads a whole file; a missing, unreadable, empty file or a directory is an error with a reason.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& data, std::string& error);

// Reads and parses a PBM file.
bool ReadPbmFile(const std::string& path, PackedPage& page, std::string& error);

}  // namespace inklayout_tool
