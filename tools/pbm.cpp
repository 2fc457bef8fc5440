#include "pbm.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace inklayout_tool {
namespace {

// Pages larger than this are refused rather than allocated: 2^31 pixels a side is the
// library's limit, and a header can claim anything.
constexpr int64_t kMaxPixels = int64_t{1} << 32;

struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  void SkipSpaceAndComments() {
    while (pos < size) {
      if (data[pos] == '#') {
        while (pos < size && data[pos] != '\n' && data[pos] != '\r') ++pos;
      } else if (data[pos] == ' ' || data[pos] == '\t' || data[pos] == '\n' || data[pos] == '\r' || data[pos] == '\v' ||
                 data[pos] == '\f') {
        ++pos;
      } else {
        return;
      }
    }
  }

  bool ReadNumber(int64_t& value) {
    SkipSpaceAndComments();
    if (pos >= size || data[pos] < '0' || data[pos] > '9') return false;
    value = 0;
    while (pos < size && data[pos] >= '0' && data[pos] <= '9') {
      value = value * 10 + (data[pos] - '0');
      if (value > INT32_MAX) return false;
      ++pos;
    }
    return true;
  }
};

}  // namespace

PackedPage::PackedPage(int32_t w, int32_t h)
    : width(w), height(h), bytesPerRow((w + 7) / 8), bits(static_cast<size_t>(bytesPerRow) * h, 0) {
  PointRows();
}

PackedPage::PackedPage(const PackedPage& other)
    : width(other.width), height(other.height), bytesPerRow(other.bytesPerRow), bits(other.bits) {
  PointRows();
}

PackedPage& PackedPage::operator=(const PackedPage& other) {
  if (this == &other) return *this;
  width = other.width;
  height = other.height;
  bytesPerRow = other.bytesPerRow;
  bits = other.bits;
  PointRows();
  return *this;
}

void PackedPage::SetInk(int32_t x, int32_t y, bool ink) {
  uint8_t& byte = bits[static_cast<size_t>(y) * bytesPerRow + x / 8];
  const uint8_t mask = static_cast<uint8_t>(0x80u >> (x % 8));
  byte = ink ? (byte | mask) : (byte & ~mask);
}

void PackedPage::PointRows() {
  rows.resize(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) rows[y] = bits.data() + static_cast<size_t>(y) * bytesPerRow;
}

bool PbmSize(const uint8_t* data, size_t size, int64_t& width, int64_t& height) {
  if (size < 2 || data[0] != 'P' || (data[1] != '4' && data[1] != '1')) return false;
  Cursor cursor{data, size, 2};
  return cursor.ReadNumber(width) && cursor.ReadNumber(height) && width > 0 && height > 0;
}

namespace {

// The parser of both entry points; with `owner` (which holds `data`) a binary raster is moved to
// the front of the owner's bytes and taken as the page's, instead of copied.
bool Parse(const uint8_t* data, size_t size, PackedPage& page, std::string& error, std::vector<uint8_t>* owner) {
  if (size < 2 || data[0] != 'P' || (data[1] != '4' && data[1] != '1')) {
    error = "not a PBM file (expected P4 or P1)";
    return false;
  }
  const bool plain = data[1] == '1';
  Cursor cursor{data, size, 2};
  int64_t width = 0;
  int64_t height = 0;
  if (!cursor.ReadNumber(width) || !cursor.ReadNumber(height)) {
    error = "malformed PBM header";
    return false;
  }
  if (width <= 0 || height <= 0) {
    error = "PBM has no pixels";
    return false;
  }
  if (width * height > kMaxPixels) {
    error = "PBM is too large";
    return false;
  }
  const int64_t bytesPerRow = (width + 7) / 8;
  if (!plain) {
    // One whitespace byte ends the header; the raster follows.
    if (cursor.pos >= size) {
      error = "truncated PBM (no raster)";
      return false;
    }
    ++cursor.pos;
    const uint64_t needed = static_cast<uint64_t>(bytesPerRow) * static_cast<uint64_t>(height);
    if (size - cursor.pos < needed) {
      error = "truncated PBM (raster shorter than the header declares)";
      return false;
    }
    page.width = static_cast<int32_t>(width);
    page.height = static_cast<int32_t>(height);
    page.bytesPerRow = static_cast<int32_t>(bytesPerRow);
    if (owner != nullptr) {
      std::memmove(owner->data(), owner->data() + cursor.pos, needed);
      owner->resize(needed);
      page.bits = std::move(*owner);
    } else {
      page.bits.assign(data + cursor.pos, data + cursor.pos + needed);
    }
  } else {
    // A plain PBM needs at least one byte per pixel, which bounds the allocation by the file.
    if (static_cast<uint64_t>(width * height) > size) {
      error = "truncated PBM (fewer pixels than the header declares)";
      return false;
    }
    page.width = static_cast<int32_t>(width);
    page.height = static_cast<int32_t>(height);
    page.bytesPerRow = static_cast<int32_t>(bytesPerRow);
    page.bits.assign(static_cast<size_t>(bytesPerRow * height), 0);
    for (int64_t y = 0; y < height; ++y) {
      for (int64_t x = 0; x < width; ++x) {
        cursor.SkipSpaceAndComments();
        if (cursor.pos >= size || (data[cursor.pos] != '0' && data[cursor.pos] != '1')) {
          error = "truncated or corrupt plain PBM raster";
          return false;
        }
        if (data[cursor.pos++] == '1') {
          page.bits[static_cast<size_t>(y * bytesPerRow + x / 8)] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
      }
    }
  }
  page.PointRows();
  return true;
}

}  // namespace

bool ParsePbm(const uint8_t* data, size_t size, PackedPage& page, std::string& error) {
  return Parse(data, size, page, error, nullptr);
}

bool ParsePbm(std::vector<uint8_t>&& data, PackedPage& page, std::string& error) {
  return Parse(data.data(), data.size(), page, error, &data);
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "is a directory (use -r to analyse the images in it)";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  // A regular file is read straight into a buffer of its size: growing the buffer as it fills
  // copied a large page twice over and touched fresh memory for each copy.
  if (data.empty() && S_ISREG(info.st_mode) && info.st_size > 0) {
    data.resize(static_cast<size_t>(info.st_size));
    data.resize(std::fread(data.data(), 1, data.size(), file));
  }
  // Whatever the file holds beyond the size it had (or all of a pipe or device).
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.insert(data.end(), buffer, buffer + got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    error = "read error";
    return false;
  }
  if (data.empty()) {
    error = "empty file";
    return false;
  }
  return true;
}

bool ReadPbmFile(const std::string& path, PackedPage& page, std::string& error) {
  std::vector<uint8_t> data;
  return ReadFileBytes(path, data, error) && ParsePbm(std::move(data), page, error);
}

}  // namespace inklayout_tool
