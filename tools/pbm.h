// The packed page that the library reads, and reading PBM files (P4 binary and P1 plain) into
// it. The one page type and PBM reader of the tool, the tests, the fuzz targets and the
// benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inklayout_tool {

// Rows of ceil(width / 8) bytes, the most significant bit leftmost, a set bit ink; `rows`
// points into `bits`, and a copy points into its own.
struct PackedPage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
  std::vector<uint8_t> bits;  // height rows of bytesPerRow bytes, set bit = ink
  std::vector<const uint8_t*> rows;

  PackedPage() = default;
  // A blank page of that size.
  PackedPage(int32_t w, int32_t h);
  PackedPage(const PackedPage& other);
  PackedPage& operator=(const PackedPage& other);
  PackedPage(PackedPage&&) = default;
  PackedPage& operator=(PackedPage&&) = default;

  // Points `rows` at the rows of `bits`; call after filling `bits` by hand.
  void PointRows();
  bool Ink(int32_t x, int32_t y) const { return (rows[y][x / 8] >> (7 - x % 8)) & 1; }
  void SetInk(int32_t x, int32_t y, bool ink = true);
};

// Parses a PBM held in memory. On failure returns false and says why in `error`.
bool ParsePbm(const uint8_t* data, size_t size, PackedPage& page, std::string& error);
// The same for a file's bytes that the page may take as its own (a binary PBM's raster is moved
// to their front): no second copy of the page. `data` is left unspecified.
bool ParsePbm(std::vector<uint8_t>&& data, PackedPage& page, std::string& error);

// The width and height a PBM's header declares, without reading its raster; false when the
// header is malformed or declares no pixels.
bool PbmSize(const uint8_t* data, size_t size, int64_t& width, int64_t& height);

// Reads a whole file; a missing, unreadable, empty file or a directory is an error with a reason.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& data, std::string& error);

// Reads and parses a PBM file.
bool ReadPbmFile(const std::string& path, PackedPage& page, std::string& error);

}  // namespace inklayout_tool
