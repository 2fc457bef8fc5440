#include "image_io.h"

#include <leptonica/allheaders.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace inklayout_tool {
namespace {

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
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
  if (!ReadWholeFile(path, data, error)) return false;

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
  if (format == IFF_TIFF || format == IFF_TIFF_G3 || format == IFF_TIFF_G4 || format == IFF_TIFF_PACKBITS ||
      format == IFF_TIFF_RLE || format == IFF_TIFF_LZW || format == IFF_TIFF_ZIP || format == IFF_TIFF_JPEG) {
    PIXA* all = pixaReadMemMultipageTiff(data.data(), data.size());
    if (all == nullptr || pixaGetCount(all) == 0) {
      pixaDestroy(&all);
      error = "corrupt or unreadable TIFF";
      return false;
    }
    for (l_int32 i = 0; i < pixaGetCount(all); ++i) {
      Pix* pix = pixaGetPix(all, i, L_CLONE);
      const bool ok = AddPage(pix, options, pages, error);
      pixDestroy(&pix);
      if (!ok) {
        pixaDestroy(&all);
        return false;
      }
    }
    pixaDestroy(&all);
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

}  // namespace inklayout_tool
