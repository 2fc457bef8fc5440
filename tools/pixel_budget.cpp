// Step 2 of reading a page: its declared size against the limit, and its room in the memory
// budget that the jobs of a batch share.
#include "image_decode.h"

#include <algorithm>
#include <climits>
#include <mutex>

namespace inklayout_tool {
namespace {

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

}  // namespace

// Bytes a page holds at the peak of its decoding, as measured on large pages of each kind: the
// buffers before binarisation, the grey page when it is a conversion, the packed page, and for
// Sauvola its accumulators over one tile (a bordered copy, 32- and 64-bit sums, three 8-bit maps).
uint64_t PeakBytes(const PageShape& shape, Binarization method) {
  const uint64_t pixels = static_cast<uint64_t>(shape.width) * static_cast<uint64_t>(shape.height);
  if (shape.sourceBits == 1) return (pixels * 3 + 7) / 8;  // decoded, copied without a colour map, packed
  uint64_t bits = static_cast<uint64_t>(shape.sourceBits) + 1;
  if (!shape.grey) bits += 8;
  uint64_t bytes = (pixels * bits + 7) / 8;
  if (method == Binarization::Sauvola) {
    const uint64_t tile =
        uint64_t{kSauvolaTile + 2 * kSauvolaHalfWindow + 2} * (kSauvolaTile + 2 * kSauvolaHalfWindow + 2);
    bytes += pixels / 8 + std::min(pixels, tile) * 20;
  }
  return bytes;
}

bool AdmitPage(const PageShape& shape, const ReadOptions& options, PixelLease& lease, std::string& reason) {
  const std::string size = std::to_string(shape.width) + " x " + std::to_string(shape.height);
  if (shape.width <= 0 || shape.height <= 0) {
    reason = "the image declares no pixels (" + size + ")";
    return false;
  }
  const uint64_t pixels = static_cast<uint64_t>(shape.width) * static_cast<uint64_t>(shape.height);
  // The library takes 32-bit sizes and a packed page is indexed by size_t.
  if (pixels > options.maxPixels || shape.width > INT32_MAX || shape.height > INT32_MAX) {
    reason = "image too large: " + size + " is " + std::to_string(pixels) + " pixels, more than the limit of " +
             std::to_string(options.maxPixels) + " (--max-pixels raises it)";
    return false;
  }
  if (options.budget == nullptr) return true;
  const uint64_t peak = PeakBytes(shape, options.binarize.method);
  if (!options.budget->Acquire(peak)) {
    reason = "image too large to decode: " + size + " needs " + Megabytes(peak) + ", more than the memory budget of " +
             Megabytes(options.budget->Max()) + " for all jobs together";
    return false;
  }
  lease = PixelLease(options.budget, peak);
  return true;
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

uint64_t PixelBudget::Used() {
  std::lock_guard<std::mutex> lock(mutex_);
  return used_;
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

void PixelLease::Shrink(uint64_t pixels) {
  if (budget_ == nullptr || pixels >= pixels_) return;
  budget_->Release(pixels_ - pixels);
  pixels_ = pixels;
}

uint64_t PagePeakBytes(uint64_t pixels, const BinarizeOptions& binarize) {
  // The costliest shape: a JPEG 2000 colour page.
  PageShape shape{static_cast<int64_t>(pixels), 1, 32 + 32 + 4 * 32, false};
  return PeakBytes(shape, binarize.method);
}

}  // namespace inklayout_tool
