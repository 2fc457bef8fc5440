// Run finding, the innermost loop of extraction: every byte of the rectangle passes through it.
#include "components/find_runs.h"

#include <cstring>

#include "platform/bits.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define INKLAYOUT_VECTOR_RUNS 1
// GCC 12's AVX-512 headers set off a false maybe-uninitialized warning where their
// intrinsics are inlined (GCC bug 105593), so it is off for this file's vector code.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace inklayout {
namespace {

// 64 pixels of `row` from byte `byteIndex` on, as stored: byte k in bits 8k to 8k + 7; bytes at
// or past `byteEnd` are never read (a row may be no longer than its last pixel needs).
inline uint64_t LoadBytes(const uint8_t* row, int64_t byteIndex, int64_t byteEnd) {
  if (byteIndex + 8 <= byteEnd) return LoadLittleEndian64(row + byteIndex);
  uint64_t bytes = 0;
  for (int64_t k = byteIndex; k < byteEnd; ++k) bytes |= uint64_t{row[k]} << (8 * (k - byteIndex));
  return bytes;
}

// Pixel p of the 64 in bit p: the leftmost pixel of a byte is its top bit, so the bits of every
// byte are mirrored. Transitions then come out left to right by clearing the lowest set bit.
inline uint64_t PixelsInOrder(uint64_t bytes) {
  bytes = ((bytes >> 1) & 0x5555555555555555u) | ((bytes & 0x5555555555555555u) << 1);
  bytes = ((bytes >> 2) & 0x3333333333333333u) | ((bytes & 0x3333333333333333u) << 2);
  return ((bytes >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((bytes & 0x0F0F0F0F0F0F0F0Fu) << 4);
}

// The portable finder writes a word's transitions this many at a time, without a branch per
// transition.
constexpr int32_t kPortableBatch = 4;
static_assert(kPortableBatch <= kEdgeSlack, "the portable batches must fit the slack");

#if INKLAYOUT_VECTOR_RUNS
constexpr int32_t kWideBatch = 16;
static_assert(kWideBatch <= kEdgeSlack, "the wide batches must fit the slack");

// Eight words at a time: the bytes are mirrored in one step, the window's masks and the carry
// from each word's left neighbour are vector operations, and each word's transitions are packed
// by a compress of the bit positions, 16 at a time, with no branch per transition or per word.
__attribute__((target("avx512f,avx512bw,avx512vbmi2,gfni,popcnt"))) int32_t FindRunsWide(const uint8_t* row,
                                                                                         int32_t left, int32_t right,
                                                                                         int64_t byteEnd,
                                                                                         int32_t* edges) {
  const __m512i mirrorBytes = _mm512_set1_epi64(0x8040201008040201);
  const __m512i bitPositions =
      _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                      39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                      15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m512i wordOffsets = _mm512_set_epi64(448, 384, 320, 256, 192, 128, 64, 0);
  const __m512i allSet = _mm512_set1_epi64(-1);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i wordBits = _mm512_set1_epi64(64);
  const __m512i leftColumn = _mm512_set1_epi64(left);
  const __m512i rightColumn = _mm512_set1_epi64(right);

  int32_t count = 0;
  __m512i previous = zero;  // the eight words before, for the carry into the first one
  for (int64_t byte = left >> 3; byte * 8 < right; byte += 64) {
    __m512i bits;
    if (byte * 8 >= left && byte * 8 + 512 <= right) {
      // Inside the window: all 512 pixels count, and all 64 bytes are there.
      bits = _mm512_gf2p8affine_epi64_epi8(_mm512_loadu_si512(row + byte), mirrorBytes, 0);
    } else {
      const int64_t available = byteEnd - byte;
      const __mmask64 present = available >= 64 ? ~__mmask64{0} : (__mmask64{1} << available) - 1;
      bits = _mm512_gf2p8affine_epi64_epi8(_mm512_maskz_loadu_epi8(present, row + byte), mirrorBytes, 0);
      // Pixels [from, to) of each word lie in the window; words past its end keep none.
      const __m512i base = _mm512_add_epi64(_mm512_set1_epi64(byte * 8), wordOffsets);
      const __m512i from = _mm512_min_epi64(_mm512_max_epi64(_mm512_sub_epi64(leftColumn, base), zero), wordBits);
      const __m512i to = _mm512_min_epi64(_mm512_max_epi64(_mm512_sub_epi64(rightColumn, base), zero), wordBits);
      bits = _mm512_and_si512(bits, _mm512_and_si512(_mm512_sllv_epi64(allSet, from),
                                                     _mm512_srlv_epi64(allSet, _mm512_sub_epi64(wordBits, to))));
    }
    // A word's first pixel differs from the last pixel of the word before it. A run that ends at
    // the window's right edge shows as a change at the first pixel of the word after; if that
    // word is in a later batch, the end is added after the loop.
    const __m512i carry = _mm512_srli_epi64(_mm512_alignr_epi64(bits, previous, 7), 63);
    const __m512i changes = _mm512_xor_si512(bits, _mm512_or_si512(_mm512_slli_epi64(bits, 1), carry));
    previous = bits;
    if (_mm512_test_epi64_mask(changes, changes) == 0) continue;

    alignas(64) uint64_t words[8];
    _mm512_store_si512(words, changes);
    for (int32_t w = 0; w < 8; ++w) {
      const __m512i packed = _mm512_maskz_compress_epi8(_cvtu64_mask64(words[w]), bitPositions);
      const __m512i column = _mm512_set1_epi32(static_cast<int32_t>(byte * 8 + 64 * w));
      _mm512_storeu_si512(edges + count,
                          _mm512_add_epi32(_mm512_cvtepu8_epi32(_mm512_castsi512_si128(packed)), column));
      const int32_t n = static_cast<int32_t>(_mm_popcnt_u64(words[w]));
      if (n > kWideBatch) {
        // Rare: more than 16 transitions in 64 pixels.
        const __m128i quarters[3] = {_mm512_extracti32x4_epi32(packed, 1), _mm512_extracti32x4_epi32(packed, 2),
                                     _mm512_extracti32x4_epi32(packed, 3)};
        for (int32_t q = 1; q * kWideBatch < n; ++q) {
          _mm512_storeu_si512(edges + count + q * kWideBatch,
                              _mm512_add_epi32(_mm512_cvtepu8_epi32(quarters[q - 1]), column));
        }
      }
      count += n;
    }
  }
  if (count & 1) edges[count++] = right;
  return count / 2;
}

// For every byte value, the columns of its set bits in pixel order (the top bit is column 0),
// padded with zeros to eight.
struct ByteColumns {
  uint8_t column[256][8];
};

constexpr ByteColumns MakeByteColumns() {
  ByteColumns table{};
  for (int32_t value = 0; value < 256; ++value) {
    int32_t n = 0;
    for (int32_t c = 0; c < 8; ++c) {
      if (value & (0x80 >> c)) table.column[value][n++] = static_cast<uint8_t>(c);
    }
  }
  return table;
}

constexpr ByteColumns kByteColumns = MakeByteColumns();

// 64 pixels a step, kept in stored order with the first pixel in the top bit, so no bit has to
// be mirrored. Each byte of a word's transitions is one table look-up widened to eight columns
// and stored whole; the count moves on by the byte's popcount. Nothing branches per transition,
// and a row of text words, with anything from 1 to 16 transitions each, costs the same per word.
// The transitions go back to memory order and their bytes are read one by one, which costs
// fewer instructions than shifting each out.
__attribute__((target("avx2,popcnt"))) int32_t FindRunsByBytes(const uint8_t* row, int32_t left, int32_t right,
                                                               int64_t byteEnd, int32_t* edges) {
  const __m256i eight = _mm256_set1_epi32(8);
  int64_t count = 0;
  uint64_t lastPixel = 0;  // of the word before, in the top bit's place of the next word
  for (int64_t byte = left >> 3; byte * 8 < right; byte += 8) {
    const int64_t base = byte * 8;
    const uint64_t bytes = LoadBytes(row, byte, byteEnd);
    // Blank words with no run open are passed on the load alone, and the blank stretch after one
    // 256 pixels at a time.
    if ((bytes | lastPixel) == 0) {
      while (byte + 40 <= byteEnd) {
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + byte + 8));
        if (!_mm256_testz_si256(next, next)) break;
        byte += 32;
      }
      continue;
    }
    uint64_t bits = __builtin_bswap64(bytes);
    if (base < left) bits &= ~uint64_t{0} >> (left - base);
    if (right - base < 64) bits &= ~uint64_t{0} << (64 - (right - base));
    const uint64_t changes = __builtin_bswap64(bits ^ ((bits >> 1) | lastPixel));
    lastPixel = bits << 63;
    if (changes == 0) continue;
    uint8_t changed[8];
    std::memcpy(changed, &changes, sizeof changed);
    __m256i column = _mm256_set1_epi32(static_cast<int32_t>(base));
    for (const uint8_t value : changed) {
      const __m256i columns =
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kByteColumns.column[value])));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(edges + count), _mm256_add_epi32(columns, column));
      count += _mm_popcnt_u32(value);
      column = _mm256_add_epi32(column, eight);
    }
  }
  if (count & 1) edges[count++] = right;
  return static_cast<int32_t>(count / 2);
}

bool ProcessorRunsByBytes() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

bool ProcessorRunsWide() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("gfni") && __builtin_cpu_supports("popcnt");
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

}  // namespace

int32_t FindRunsPortable(const uint8_t* row, int32_t left, int32_t right, int64_t byteEnd, int32_t* edges) {
  int32_t count = 0;
  for (int64_t byte = left >> 3; byte * 8 < right; byte += 8) {
    const uint64_t bytes = LoadBytes(row, byte, byteEnd);
    // An odd count means a run is open: the pixel left of this word was ink.
    const uint64_t open = static_cast<uint64_t>(count & 1);
    if ((bytes | open) == 0) continue;
    const int64_t base = byte * 8;
    uint64_t bits = PixelsInOrder(bytes);
    if (base < left) bits &= ~uint64_t{0} << (left - base);
    if (right - base < 64) bits &= ~uint64_t{0} >> (64 - (right - base));
    uint64_t changes = bits ^ ((bits << 1) | open);
    // The top bit keeps the bit scan defined once the word runs out; those slots are
    // overwritten later.
    while (changes != 0) {
      int32_t* out = edges + count;
      for (int32_t slot = 0; slot < kPortableBatch; ++slot) {
        out[slot] = static_cast<int32_t>(base + TrailingZeros(changes | (uint64_t{1} << 63)));
        count += changes != 0;
        changes &= changes - 1;
      }
    }
  }
  if (count & 1) edges[count++] = right;
  return count / 2;
}

// Each vector path is checked against the processor once.
#if INKLAYOUT_VECTOR_RUNS
RunFinder WideRunFinder() {
  static const RunFinder finder = ProcessorRunsWide() ? FindRunsWide : nullptr;
  return finder;
}

RunFinder ByteRunFinder() {
  static const RunFinder finder = ProcessorRunsByBytes() ? FindRunsByBytes : nullptr;
  return finder;
}
#else
RunFinder WideRunFinder() { return nullptr; }
RunFinder ByteRunFinder() { return nullptr; }
#endif

RunFinder ChosenRunFinder() {
  static const RunFinder chosen = WideRunFinder() != nullptr   ? WideRunFinder()
                                  : ByteRunFinder() != nullptr ? ByteRunFinder()
                                                               : FindRunsPortable;
  return chosen;
}

}  // namespace inklayout
