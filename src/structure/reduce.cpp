// Reduction of packed pages. By two: each pair of input rows is ORed 64 pixels at a time and
// each word's pixel pairs folded into 32 output bits (a table does the last bytes of a row), or
// with AVX2 256 pixels at a time through nibble tables. By other factors: the input rows of one
// output row are ORed into one row, and each of its bytes with ink spreads into the output
// through a table chosen by where its pixels land.
#include "structure/reduce.h"

#include "platform/bits.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define INKLAYOUT_VECTOR_HALVING 1
#include <immintrin.h>
#endif

namespace inklayout {
namespace structure {
namespace {

// Bits of the last byte of a row that lie inside the width.
uint8_t LastByteMask(int32_t width) {
  const int used = width % 8;
  return used == 0 ? 0xFF : static_cast<uint8_t>(0xFF00u >> used);
}

// Sets `out` up as a blank page of the given size.
void Allocate(int32_t width, int32_t height, Bitmap& out) {
  const int32_t stride = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
  Bitmap made(out.bits.get_allocator().resource());
  made.width = width;
  made.height = height;
  made.stride = stride;
  if (!FitsInSize(static_cast<uint64_t>(stride) * static_cast<uint64_t>(height), 1)) throw std::bad_alloc();
  made.bits.assign(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
  made.rows.resize(static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) made.rows[y] = made.bits.data() + static_cast<size_t>(y) * stride;
  out = std::move(made);
}

// Four output bits (in the low nibble, leftmost first) for the four pixel pairs of one byte.
struct PairTable {
  uint8_t nibble[256];
  PairTable() {
    for (int b = 0; b < 256; ++b) {
      int n = 0;
      for (int pair = 0; pair < 4; ++pair)
        if ((b >> (6 - 2 * pair)) & 3) n |= 8 >> pair;
      nibble[b] = static_cast<uint8_t>(n);
    }
  }
};
const PairTable kPairs;

// Eight bytes as one word, the first byte in the highest bits (the leftmost pixel at bit 63).
uint64_t LoadBigEndian64(const uint8_t* bytes) {
  uint64_t word = 0;
  for (int k = 0; k < 8; ++k) word = (word << 8) | bytes[k];  // compilers make this one load and a swap
  return word;
}

// 64 pixels to 32: the OR of each pair lands on the pair's left bit, and the left bits are then
// gathered, by ever wider steps, into the upper half.
uint32_t HalveWord(uint64_t x) {
  x = (x | (x << 1)) & 0xAAAAAAAAAAAAAAAAull;
  x = (x | (x << 1)) & 0xCCCCCCCCCCCCCCCCull;
  x = (x | (x << 2)) & 0xF0F0F0F0F0F0F0F0ull;
  x = (x | (x << 4)) & 0xFF00FF00FF00FF00ull;
  x = (x | (x << 8)) & 0xFFFF0000FFFF0000ull;
  x = (x | (x << 16)) & 0xFFFFFFFF00000000ull;
  return static_cast<uint32_t>(x >> 32);
}

#if INKLAYOUT_VECTOR_HALVING
// 32 bytes of a row pair a step with AVX2: the rows are ORed, each nibble's two pixel pairs
// become two bits through a 16-place table, and each two bytes' nibbles one output byte. Returns
// the output bytes made: those whose input bytes lie below `fullBytes`, 16 at a time.
__attribute__((target("avx2"))) int32_t HalveBytesBy32(const uint8_t* upper, const uint8_t* lower, int32_t fullBytes,
                                                       uint8_t* target) {
  const __m256i pairsLow =
      _mm256_setr_epi8(0, 1, 1, 1, 2, 3, 3, 3, 2, 3, 3, 3, 2, 3, 3, 3, 0, 1, 1, 1, 2, 3, 3, 3, 2, 3, 3, 3, 2, 3, 3, 3);
  const __m256i pairsHigh = _mm256_slli_epi16(pairsLow, 2);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i leftThenRight = _mm256_set1_epi16(0x0110);  // 16 for the even byte, 1 for the odd
  int32_t k = 0;
  for (; 2 * k + 32 <= fullBytes; k += 16) {
    const __m256i both = _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + 2 * k)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + 2 * k)));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(both, 4), nibble);
    const __m256i low = _mm256_and_si256(both, nibble);
    const __m256i nibbles = _mm256_or_si256(_mm256_shuffle_epi8(pairsHigh, high), _mm256_shuffle_epi8(pairsLow, low));
    const __m256i words = _mm256_maddubs_epi16(nibbles, leftThenRight);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + k), _mm256_castsi256_si128(packed));
  }
  return k;
}

bool ProcessorHalvesBy32() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// Whether this processor runs HalveBytesBy32, checked once.
bool HalvesBy32() {
  static const bool supported = ProcessorHalvesBy32();
  return supported;
}
#else
int32_t HalveBytesBy32(const uint8_t*, const uint8_t*, int32_t, uint8_t*) { return 0; }
bool HalvesBy32() { return false; }
#endif

void HalveInto(const uint8_t* const* rows, int32_t width, int32_t height, Bitmap& out) {
  const int32_t inBytes = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
  const uint8_t lastMask = LastByteMask(width);
  // Bytes with no padding bit, which whole words may cover.
  const int32_t fullBytes = width % 8 == 0 ? inBytes : inBytes - 1;
  Allocate(static_cast<int32_t>((static_cast<int64_t>(width) + 1) / 2),
           static_cast<int32_t>((static_cast<int64_t>(height) + 1) / 2), out);
  const bool byVector = HalvesBy32();
  for (int32_t y = 0; y < out.height; ++y) {
    const uint8_t* upper = rows[2 * y];
    const uint8_t* lower = 2 * y + 1 < height ? rows[2 * y + 1] : upper;
    uint8_t* target = out.bits.data() + static_cast<size_t>(y) * out.stride;
    int32_t k = byVector ? HalveBytesBy32(upper, lower, fullBytes, target) : 0;
    for (; 2 * k + 8 <= fullBytes; k += 4) {
      const uint32_t half = HalveWord(LoadBigEndian64(upper + 2 * k) | LoadBigEndian64(lower + 2 * k));
      for (int b = 0; b < 4; ++b) target[k + b] = static_cast<uint8_t>(half >> (24 - 8 * b));
    }
    auto merged = [&](int32_t j) -> uint8_t {
      if (j >= inBytes) return 0;
      const uint8_t both = static_cast<uint8_t>(upper[j] | lower[j]);
      return j == inBytes - 1 ? static_cast<uint8_t>(both & lastMask) : both;
    };
    for (; k < out.stride; ++k)
      target[k] = static_cast<uint8_t>((kPairs.nibble[merged(2 * k)] << 4) | kPairs.nibble[merged(2 * k + 1)]);
  }
}

// The output place of every input index: floor((i + 0.5) * factor), never decreasing in i.
Vector<int32_t> Places(int32_t size, double factor, std::pmr::memory_resource* scratch) {
  Vector<int32_t> place(static_cast<size_t>(size), scratch);
  for (int32_t i = 0; i < size; ++i) place[i] = static_cast<int32_t>(std::floor((i + 0.5) * factor));
  return place;
}

// Where the eight pixels of one input byte land. With a factor of at most 1 the output column
// rises by 0 or 1 from one input pixel to the next, so seven step bits describe a byte's
// pixels, and for each step pattern and byte value the table holds the output bits they give
// (leftmost first, from the output column of the byte's first pixel; at most eight columns).
struct SpreadTable {
  uint8_t bits[128][256];
  SpreadTable() {
    for (int steps = 0; steps < 128; ++steps) {
      int offset[8] = {0};
      for (int k = 1; k < 8; ++k) offset[k] = offset[k - 1] + ((steps >> (7 - k)) & 1);
      for (int b = 0; b < 256; ++b) {
        int m = 0;
        for (int k = 0; k < 8; ++k)
          if (b & (0x80 >> k)) m |= 0x80 >> offset[k];
        bits[steps][b] = static_cast<uint8_t>(m);
      }
    }
  }
};

const SpreadTable& Spread() {
  static const SpreadTable table;  // built on first use, once
  return table;
}

void ReduceInto(const uint8_t* const* rows, int32_t width, int32_t height, double factor, Bitmap& out) {
  const SpreadTable& spread = Spread();
  std::pmr::memory_resource* scratch = out.bits.get_allocator().resource();
  const Vector<int32_t> column = Places(width, factor, scratch);
  const Vector<int32_t> line = Places(height, factor, scratch);
  const int32_t inBytes = (width + 7) / 8;
  // Each input byte's first output column and step pattern. Rounding can make a step of 2 for a
  // factor a hair below 1 on a wide page; such a byte is placed pixel by pixel (irregular).
  Vector<int32_t> start(static_cast<size_t>(inBytes), scratch);
  Vector<uint8_t> steps(static_cast<size_t>(inBytes), 0, scratch);
  Vector<uint8_t> irregular(static_cast<size_t>(inBytes), 0, scratch);
  for (int32_t j = 0; j < inBytes; ++j) {
    start[j] = column[8 * j];
    for (int32_t k = 1; k < 8 && 8 * j + k < width; ++k) {
      const int32_t step = column[8 * j + k] - column[8 * j + k - 1];
      if (step == 1) steps[j] |= static_cast<uint8_t>(0x80u >> k);
      if (step > 1) irregular[j] = 1;
    }
  }
  Vector<uint8_t> merged(static_cast<size_t>(inBytes), scratch);
  Allocate(column[width - 1] + 1, line[height - 1] + 1, out);

  const uint8_t lastMask = LastByteMask(width);
  int32_t y = 0;
  while (y < height) {
    const int32_t target = line[y];
    std::memcpy(merged.data(), rows[y], static_cast<size_t>(inBytes));
    for (++y; y < height && line[y] == target; ++y)
      for (int32_t j = 0; j < inBytes; ++j) merged[j] |= rows[y][j];
    merged[inBytes - 1] &= lastMask;
    uint8_t* row = out.bits.data() + static_cast<size_t>(target) * out.stride;
    auto place = [&](int32_t j) {
      const uint8_t ink = merged[j];
      if (ink == 0) return;
      if (irregular[j]) {
        for (int32_t k = 0; k < 8; ++k) {
          if (!(ink & (0x80u >> k))) continue;
          const int32_t x = column[8 * j + k];
          row[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
        return;
      }
      const uint8_t bits = spread.bits[steps[j]][ink];
      const int32_t at = start[j] / 8, shift = start[j] % 8;
      row[at] |= static_cast<uint8_t>(bits >> shift);
      // Bits pushed past the last byte would lie beyond the width: there are none.
      if (shift != 0 && at + 1 < out.stride) row[at + 1] |= static_cast<uint8_t>(bits << (8 - shift));
    };
    int32_t j = 0;
    for (; j + 8 <= inBytes; j += 8) {
      if (LoadLittleEndian64(merged.data() + j) == 0) continue;  // white stretches go a word at a time
      for (int32_t k = 0; k < 8; ++k) place(j + k);
    }
    for (; j < inBytes; ++j) place(j);
  }
}

bool Usable(const uint8_t* const* rows, int32_t width, int32_t height) {
  return rows != nullptr && width > 0 && height > 0;
}

}  // namespace

bool ReduceByTwo(const uint8_t* const* rows, int32_t width, int32_t height, Bitmap& out) {
  if (!Usable(rows, width, height)) return false;
  try {
    Bitmap made(out.bits.get_allocator().resource());
    HalveInto(rows, width, height, made);
    out = std::move(made);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {  // more rows than a vector may hold (32-bit targets)
    return false;
  }
  return true;
}

bool ReduceByFactor(const uint8_t* const* rows, int32_t width, int32_t height, double factor, Bitmap& out) {
  if (!Usable(rows, width, height) || !(factor > 0.0 && factor <= 1.0)) return false;
  int exponent = 0;
  const bool powerOfTwo = std::frexp(factor, &exponent) == 0.5;
  try {
    if (!powerOfTwo || exponent == 1) {
      Bitmap made(out.bits.get_allocator().resource());
      ReduceInto(rows, width, height, factor, made);
      out = std::move(made);
      return true;
    }
    // factor = 2^(exponent - 1): halve 1 - exponent times; a 1 x 1 page stays as it is.
    std::pmr::memory_resource* scratch = out.bits.get_allocator().resource();
    Bitmap half(scratch);
    HalveInto(rows, width, height, half);
    for (int k = 2; k <= 1 - exponent && (half.width > 1 || half.height > 1); ++k) {
      Bitmap next(scratch);
      HalveInto(half.rows.data(), half.width, half.height, next);
      half = std::move(next);
    }
    out = std::move(half);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {  // more rows than a vector may hold (32-bit targets)
    return false;
  }
  return true;
}

}  // namespace structure
}  // namespace inklayout
