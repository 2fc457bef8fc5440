#include "image_io.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace inklayout_tool {
namespace {

// A 1-bit image with ink = 1 from any page Leptonica decoded.
Pix* Binarize(Pix* pix, const BinarizeOptions& options, bool& binarized) {
  binarized = false;
  if (pixGetDepth(pix) == 1) {
    if (pixGetColormap(pix) != nullptr) return pixRemoveColormap(pix, REMOVE_CMAP_TO_BINARY);
    return pixClone(pix);
  }
  binarized = true;
  Pix* grey = pixConvertTo8(pix, 0);
  if (grey == nullptr) return nullptr;
  Pix* binary = nullptr;
  switch (options.method) {
    case Binarization::Otsu:
      // One tile over the whole page: a global Otsu threshold.
      pixOtsuAdaptiveThreshold(grey, pixGetWidth(grey), pixGetHeight(grey), 0, 0, 0.0f, nullptr, &binary);
      break;
    case Binarization::Sauvola:
      pixSauvolaBinarize(grey, 25, 0.35f, 1, nullptr, nullptr, nullptr, &binary);
      break;
    case Binarization::Threshold:
      binary = pixThresholdToBinary(grey, options.threshold);
      break;
  }
  pixDestroy(&grey);
  return binary;
}

bool AddPage(Pix* pix, const BinarizeOptions& options, std::vector<DecodedPage>& pages, std::string& error) {
  DecodedPage decoded;
  Pix* binary = Binarize(pix, options, decoded.binarized);
  if (binary == nullptr) {
    error = "could not binarise the page";
    return false;
  }
  decoded.resolution = pixGetXRes(pix);
  const bool ok = FromPix(binary, decoded.page);
  pixDestroy(&binary);
  if (!ok) {
    error = "page too large";
    return false;
  }
  pages.push_back(std::move(decoded));
  return true;
}

// Counts the pages of a TIFF by walking its chain of image directories, refusing a chain that
// loops or leaves the file: libtiff would follow a looping chain for ever. Returns -1 when the
// chain is broken.
int TiffPageCount(const uint8_t* data, size_t size) {
  if (size < 8) return -1;
  const bool little = data[0] == 'I';
  auto read = [&](uint64_t at, int bytes) -> uint64_t {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint64_t byte = data[at + (little ? bytes - 1 - i : i)];
      v = (v << 8) | byte;
    }
    return v;
  };
  const uint64_t magic = read(2, 2);
  const bool big = magic == 43;
  if (magic != 42 && !big) return -1;
  if (big && size < 16) return -1;
  const int offsetBytes = big ? 8 : 4;
  const int countBytes = big ? 8 : 2;
  const int entryBytes = big ? 20 : 12;
  uint64_t offset = read(big ? 8 : 4, offsetBytes);
  std::vector<uint64_t> seen;
  while (offset != 0) {
    // Offsets come from the file: compare without sums that could wrap.
    if (offset > size - countBytes || std::find(seen.begin(), seen.end(), offset) != seen.end()) return -1;
    seen.push_back(offset);
    const uint64_t entries = read(offset, countBytes);
    if (entries > size) return -1;
    const uint64_t next = offset + countBytes + entries * entryBytes;
    if (next > size - offsetBytes) return -1;
    offset = read(next, offsetBytes);
    if (seen.size() > 100000) return -1;
  }
  return static_cast<int>(seen.size());
}

}  // namespace

void QuietImageLibrary() { setMsgSeverity(L_SEVERITY_NONE); }

Pix* ToPix(const PackedPage& page) {
  Pix* pix = pixCreate(page.width, page.height, 1);
  if (pix == nullptr) return nullptr;
  l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  for (int32_t y = 0; y < page.height; ++y) {
    const uint8_t* row = page.rows[y];
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    for (int32_t b = 0; b < page.bytesPerRow; ++b) SET_DATA_BYTE(line, b, row[b]);
  }
  return pix;
}

bool FromPix(Pix* pix, PackedPage& page) {
  const l_int32 width = pixGetWidth(pix);
  const l_int32 height = pixGetHeight(pix);
  if (width <= 0 || height <= 0 || int64_t{width} * height > (int64_t{1} << 32)) return false;
  page.width = width;
  page.height = height;
  page.bytesPerRow = (width + 7) / 8;
  page.bits.assign(static_cast<size_t>(page.bytesPerRow) * static_cast<size_t>(height), 0);
  const l_uint32* data = pixGetData(pix);
  const l_int32 wpl = pixGetWpl(pix);
  // Leptonica packs 32-bit words; the library wants bytes, most significant bit leftmost.
  const uint8_t lastMask = static_cast<uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
  for (l_int32 y = 0; y < height; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    uint8_t* row = page.bits.data() + static_cast<size_t>(y) * page.bytesPerRow;
    for (int32_t b = 0; b < page.bytesPerRow; ++b) row[b] = static_cast<uint8_t>(GET_DATA_BYTE(line, b));
    row[page.bytesPerRow - 1] &= lastMask;
  }
  page.PointRows();
  return true;
}

bool ReadPages(const std::string& path, const BinarizeOptions& options, std::vector<DecodedPage>& pages,
               std::string& error) {
  std::vector<uint8_t> data;
  if (!ReadFileBytes(path, data, error)) return false;
  return ReadPagesFromMemory(data.data(), data.size(), options, pages, error);
}

bool ReadPagesFromMemory(const uint8_t* bytes, size_t size, const BinarizeOptions& options,
                         std::vector<DecodedPage>& pages, std::string& error) {
  if (size == 0) {
    error = "empty file";
    return false;
  }
  const std::vector<uint8_t> data(bytes, bytes + size);
  if (data.size() >= 2 && data[0] == 'P' && (data[1] == '4' || data[1] == '1')) {
    DecodedPage decoded;
    if (!ParsePbm(data.data(), data.size(), decoded.page, error)) return false;
    pages.push_back(std::move(decoded));
    return true;
  }

  l_int32 format = IFF_UNKNOWN;
  if (data.size() < 12 || findFileFormatBuffer(data.data(), &format) != 0 || format == IFF_UNKNOWN) {
    error = "not an image format this tool reads";
    return false;
  }
  // A header can claim any size; refuse pages beyond a gigapixel before anything is decoded.
  l_int32 w = 0, h = 0, bps = 0, spp = 0, colormap = 0, headerFormat = 0;
  if (pixReadHeaderMem(data.data(), data.size(), &headerFormat, &w, &h, &bps, &spp, &colormap) == 0 &&
      int64_t{w} * h > (int64_t{1} << 30)) {
    error = "image too large (" + std::to_string(w) + "x" + std::to_string(h) + ")";
    return false;
  }
  if (format == IFF_TIFF || format == IFF_TIFF_G3 || format == IFF_TIFF_G4 || format == IFF_TIFF_PACKBITS ||
      format == IFF_TIFF_RLE || format == IFF_TIFF_LZW || format == IFF_TIFF_ZIP || format == IFF_TIFF_JPEG) {
    const int count = TiffPageCount(data.data(), data.size());
    if (count <= 0) {
      error = "corrupt TIFF (broken chain of pages)";
      return false;
    }
    for (int n = 0; n < count; ++n) {
      Pix* pix = pixReadMemTiff(data.data(), data.size(), n);
      if (pix == nullptr) {
        error = "corrupt or unreadable TIFF page " + std::to_string(n + 1);
        return false;
      }
      const bool ok = AddPage(pix, options, pages, error);
      pixDestroy(&pix);
      if (!ok) return false;
    }
    return true;
  }
  Pix* pix = pixReadMem(data.data(), data.size());
  if (pix == nullptr) {
    error = "corrupt or unreadable image";
    return false;
  }
  const bool ok = AddPage(pix, options, pages, error);
  pixDestroy(&pix);
  return ok;
}

bool PixelBudget::Acquire(uint64_t pixels) {
  if (pixels > max_) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return max_ - used_ >= pixels; });
  used_ += pixels;
  return true;
}

void PixelBudget::Release(uint64_t pixels) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= pixels;
  }
  freed_.notify_all();
}

PixelLease& PixelLease::operator=(PixelLease&& other) noexcept {
  if (this != &other) {
    End();
    budget_ = other.budget_;
    pixels_ = other.pixels_;
    other.budget_ = nullptr;
  }
  return *this;
}

void PixelLease::End() {
  if (budget_ != nullptr) budget_->Release(pixels_);
  budget_ = nullptr;
}

namespace {

bool HandOver(std::vector<DecodedPage>& pages, const ReadOptions& options, const PageSink& onPage, std::string& error) {
  for (size_t i = 0; i < pages.size(); ++i) {
    DecodedPage& page = pages[i];
    page.number = static_cast<int>(i) + 1;
    const uint64_t pixels = uint64_t(page.page.width) * uint64_t(page.page.height);
    if (pixels > options.maxPixels) {
      error = "page " + std::to_string(page.number) + " too large";
      return false;
    }
    if (options.budget != nullptr) {
      if (!options.budget->Acquire(pixels)) {
        error = "page " + std::to_string(page.number) + " larger than the pixel budget";
        return false;
      }
      page.lease = PixelLease(options.budget, pixels);
    }
    if (!onPage(std::move(page))) break;
  }
  return true;
}

}  // namespace

bool ReadEachPage(const std::string& path, const ReadOptions& options, const PageSink& onPage,
                  const PageErrorSink& /*onPageError*/, std::string& error) {
  std::vector<DecodedPage> pages;
  if (!ReadPages(path, options.binarize, pages, error)) return false;
  return HandOver(pages, options, onPage, error);
}

bool ReadEachPageFromMemory(const uint8_t* data, size_t size, const ReadOptions& options, const PageSink& onPage,
                            const PageErrorSink& /*onPageError*/, std::string& error) {
  std::vector<DecodedPage> pages;
  if (!ReadPagesFromMemory(data, size, options.binarize, pages, error)) return false;
  return HandOver(pages, options, onPage, error);
}

}  // namespace inklayout_tool
