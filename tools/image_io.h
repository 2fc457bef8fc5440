// Reading pages for the tool: PBM through the project's own reader, PNG and JPEG through libpng
// and libjpeg, TIFF (every page) through libtiff and Leptonica, PNM, BMP, GIF, WebP and JPEG 2000
// through Leptonica. Every page's size is checked on its header before it is decoded.
// Transparent pixels are laid onto white; grey and colour pages are binarised; 1-bit pages are
// used as they are.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "pbm.h"

struct Pix;

namespace inklayout_tool {

enum class Binarization { Otsu, Sauvola, Threshold };

struct BinarizeOptions {
  Binarization method = Binarization::Otsu;
  int threshold = 128;  // for Threshold: grey values below it are ink
};

// Decoded pixels held at once by every job of a batch together: a page waits for room before
// it is decoded and gives it back when it is freed. The unit is a byte of pixel buffers (an
// 8-bit grey pixel counts 1, a colour pixel 4, eight 1-bit pixels 1): a page reserves what its
// decoding holds at its peak, grey and colour buffers included, and keeps what its packed page
// holds until it is freed. A sink that keeps pages keeps their room: a budget too small for the
// pages kept makes the next page wait for ever.
class PixelBudget {
 public:
  explicit PixelBudget(uint64_t maxPixels) : max_(maxPixels) {}
  // Waits until `pixels` fit; false at once when they never can (more than the whole budget).
  bool Acquire(uint64_t pixels);
  void Release(uint64_t pixels);
  uint64_t Max() const { return max_; }
  uint64_t Used();

 private:
  const uint64_t max_;
  uint64_t used_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// Room taken from a budget for one page, given back when the lease ends (move-only).
class PixelLease {
 public:
  PixelLease() = default;
  PixelLease(PixelBudget* budget, uint64_t pixels) : budget_(budget), pixels_(pixels) {}
  PixelLease(PixelLease&& other) noexcept : budget_(other.budget_), pixels_(other.pixels_) { other.budget_ = nullptr; }
  PixelLease& operator=(PixelLease&& other) noexcept;
  PixelLease(const PixelLease&) = delete;
  PixelLease& operator=(const PixelLease&) = delete;
  ~PixelLease() { End(); }
  void End();
  // Gives back all but `pixels` (a decoded page keeps less than its decoding needed).
  void Shrink(uint64_t pixels);
  uint64_t Pixels() const { return budget_ != nullptr ? pixels_ : 0; }

 private:
  PixelBudget* budget_ = nullptr;
  uint64_t pixels_ = 0;
};

struct DecodedPage {
  PackedPage page;
  int number = 1;      // 1-based page of its file
  int resolution = 0;  // pixels per inch when the file says, else 0
  bool binarized = false;
  std::vector<std::string> warnings;  // for the user, one line each (e.g. a page turned mostly to ink)
  PixelLease lease;                   // this page's room in the batch's pixel budget
};

// 2^28 pixels (16384 x 16384) holds a 600-dpi scan of a broadsheet page (600 x 750 mm is
// 14173 x 17717) and so of anything from A3 (7016 x 9921) down, while a grey decode of the
// largest page stays well under a few GB: 1.2 bytes a pixel (0.3 GB) with Otsu or a fixed
// threshold, 0.5 GB with Sauvola; a colour TIFF or WebP through Leptonica, the costliest, about
// 13 bytes a pixel (3.5 GB).
constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;

struct ReadOptions {
  BinarizeOptions binarize;
  uint64_t maxPixels = kDefaultMaxPixels;  // largest page accepted, in pixels, checked before decoding
  PixelBudget* budget = nullptr;           // shared by the jobs of a batch; none: no waiting
};

// The most room (in the budget's unit) that a page of `pixels` pixels reserves while it is
// decoded: a budget for N jobs needs N times this for the largest page accepted.
uint64_t PagePeakBytes(uint64_t pixels, const BinarizeOptions& binarize);

// Called for each page in file order; return false to stop reading the file.
using PageSink = std::function<bool(DecodedPage&& page)>;
// Called for a page that could not be read (1-based number, reason); the others go on.
using PageErrorSink = std::function<void(int pageNumber, const std::string& reason)>;

// Decodes a file page after page, each page handed over before the next is decoded. False with
// a one-line reason when the file itself cannot be read (no page was handed over then). A TIFF's
// pages, even its only one, are refused one by one through `onPageError`, and the call returns
// true: a caller that counts failures counts those too. Every page is sized on its header and
// refused beyond `maxPixels` before it is decoded; with a budget, its room is reserved first.
// Memory that runs out is the page's error, not the end of the process.
bool ReadEachPage(const std::string& path, const ReadOptions& options, const PageSink& onPage,
                  const PageErrorSink& onPageError, std::string& error);
bool ReadEachPageFromMemory(const uint8_t* data, size_t size, const ReadOptions& options, const PageSink& onPage,
                            const PageErrorSink& onPageError, std::string& error);

// Decodes every page of a file. On failure returns false with a one-line reason.
bool ReadPages(const std::string& path, const BinarizeOptions& options, std::vector<DecodedPage>& pages,
               std::string& error);

// The same for a file's bytes held in memory.
bool ReadPagesFromMemory(const uint8_t* data, size_t size, const BinarizeOptions& options,
                         std::vector<DecodedPage>& pages, std::string& error);

// Leptonica's 1-bit image of a packed page (ink = 1), and back.
Pix* ToPix(const PackedPage& page);
bool FromPix(Pix* pix, PackedPage& page);

// Silences the image libraries' own messages (Leptonica's and libtiff's hooks; libpng and
// libjpeg get silent handlers from the decoders here): every failure comes back as a reason
// string, which the caller prints. Reading calls it too; calling it again does nothing.
void QuietImageLibrary();

}  // namespace inklayout_tool
