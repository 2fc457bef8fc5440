// Reading images: sizes refused before decoding, TIFF pages one by one with bad pages reported
// on their own, transparency laid onto white, and no image library writing to stderr.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_io.h"

using namespace inklayout_tool;

namespace {

using Bytes = std::vector<uint8_t>;

// A small page of text-like marks: '#' is ink.
const std::vector<std::string> kArt = {
    "........................................", "..####....#####....#...#....###.........",
    "..#...#...#........##..#...#...#........", "..####....####.....#.#.#...#####........",
    "..#...#...#........#..##...#...#........", "..####....#####....#...#...#...#........",
    "........................................", "..###.....#...#....####.....###.........",
    "..#..#....#...#....#...#...#............", "..#..#....#...#....####.....##..........",
    "..#..#....#...#....#..#.......#.........", "..###......###.....#...#...###..........",
    "........................................", "..#####...#...#....#.......#####........",
    "....#.....#...#....#.........#..........", "....#.....#####....#.........#..........",
    "....#.....#...#....#.........#..........", "....#.....#...#....#####...#####........",
    "........................................", "........................................",
};

// The width comes from the first string, so every row of the art must be as long as that one. As
// drawn the art is 40 x 20, or 800 pixels.
int ArtWidth() { return static_cast<int>(kArt[0].size()); }
int ArtHeight() { return static_cast<int>(kArt.size()); }
bool ArtInk(int x, int y) { return kArt[y][x] == '#'; }

// pixCreate clears the image and 0 is white at one bit a pixel, so setting the ink is enough. The
// caller owns the result and must destroy it.
Pix* ArtPix() {
  Pix* pix = pixCreate(ArtWidth(), ArtHeight(), 1);
  for (int y = 0; y < ArtHeight(); ++y)
    for (int x = 0; x < ArtWidth(); ++x)
      if (ArtInk(x, y)) pixSetPixel(pix, x, y, 1);
  return pix;
}

// The art as RGBA: ink opaque black, paper transparent black (what transparent PNGs hold).
Pix* ArtOnTransparent() {
  Pix* pix = pixCreate(ArtWidth(), ArtHeight(), 32);
  // Leptonica gives a new 32-bit image three samples a pixel. Without the fourth the encoders
  // would leave out the alpha byte, and the clear paper would be written as opaque black.
  pixSetSpp(pix, 4);
  for (int y = 0; y < ArtHeight(); ++y)
    for (int x = 0; x < ArtWidth(); ++x) pixSetPixel(pix, x, y, ArtInk(x, y) ? 0x000000FF : 0x00000000);
  return pix;
}

// Takes over a buffer that Leptonica allocated: the bytes are copied and the buffer goes back
// through lept_free, the counterpart of Leptonica's own allocator. The caller must not touch
// `data` afterwards.
Bytes Take(l_uint8* data, size_t size) {
  Bytes bytes(data, data + size);
  lept_free(data);
  return bytes;
}

// The image stays the caller's; the encoded buffer is handed to Take, which frees it.
Bytes Encode(Pix* pix, int format) {
  l_uint8* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(pixWriteMem(&data, &size, pix, format), 0);
  return Take(data, size);
}

// PNG and Group 4 TIFF get the 1-bit art, the other formats a grey copy with paper at 230 and ink
// at 40. That wide gap lets lossy formats such as JPEG shift the greys a little without moving a
// pixel across the threshold.
Bytes ArtAs(int format) {
  Pix* art = ArtPix();
  Pix* grey = pixConvert1To8(nullptr, art, 230, 40);
  Bytes bytes = Encode(format == IFF_TIFF_G4 || format == IFF_PNG ? art : grey, format);
  pixDestroy(&grey);
  pixDestroy(&art);
  return bytes;
}

// L_INSERT gives each image to the array, so pixaDestroy frees them all. The pages are identical,
// so a test can hold any page that survives against the same art.
Bytes TiffOfPages(int pages) {
  Pixa* pixa = pixaCreate(pages);
  for (int i = 0; i < pages; ++i) pixaAddPix(pixa, ArtPix(), L_INSERT);
  l_uint8* data = nullptr;
  size_t size = 0;
  EXPECT_EQ(pixaWriteMemMultipageTiff(&data, &size, pixa), 0);
  pixaDestroy(&pixa);
  return Take(data, size);
}

// A PNG written by libpng from 8-bit samples, `channels` a pixel (1 grey, 2 grey+alpha, 4 RGBA)
// or a palette with transparency; 1-bit grey takes one sample (0 or 1) a pixel.
Bytes WritePng(int colourType, const std::vector<uint8_t>& samples, int channels, const std::vector<png_color>& palette,
               const std::vector<uint8_t>& paletteAlpha, int bitDepth = 8, bool interlaced = false) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        // libpng delivers the file in pieces, which are appended to `out` in the order they come;
        // `out` reaches the callback as libpng's I/O pointer.
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, ArtWidth(), ArtHeight(), bitDepth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!paletteAlpha.empty()) {
    // The alphas belong to palette entries from index 0 upwards: {0, 255} makes entry 0 clear and
    // entry 1 opaque.
    png_set_tRNS(png, info, paletteAlpha.data(), static_cast<int>(paletteAlpha.size()), nullptr);
  }
  png_write_info(png, info);
  // The samples hold one pixel a byte even at 1 bit, so libpng has to pack them: 40 samples become
  // 5 bytes. Without this the first 5 samples of a row would be taken for the whole packed row.
  if (bitDepth < 8) png_set_packing(png);
  std::vector<png_bytep> rows;
  for (int y = 0; y < ArtHeight(); ++y) {
    // Row y starts at y x 40 x channels: in RGBA, row 2 starts at byte 320. libpng wants non-const
    // row pointers, hence the cast.
    rows.push_back(const_cast<png_bytep>(samples.data()) + static_cast<size_t>(y) * ArtWidth() * channels);
  }
  // png_write_image makes all the Adam7 passes itself when interlacing is on, going over the rows
  // several times, so it needs pointers to the whole image rather than one row after another.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// `ink` and `paper` each hold the samples of one pixel, so their length must equal the channel
// count given to WritePng. Four samples each make 40 x 20 x 4 = 3200 bytes.
std::vector<uint8_t> ArtSamples(const std::vector<uint8_t>& ink, const std::vector<uint8_t>& paper) {
  std::vector<uint8_t> samples;
  for (int y = 0; y < ArtHeight(); ++y)
    for (int x = 0; x < ArtWidth(); ++x) {
      const auto& s = ArtInk(x, y) ? ink : paper;
      samples.insert(samples.end(), s.begin(), s.end());
    }
  return samples;
}

// The CRC-32 that PNG puts after each chunk, computed bit by bit. `0u - (crc & 1)` is all ones
// when the low bit is set and zero otherwise, which applies the polynomial without a branch. Tests
// that patch a PNG header need it, or the decoder would object to the checksum and not to the size
// under test.
uint32_t Crc(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// PNG stores its integers with the high byte first: 30000, which is 0x7530, becomes 00 00 75 30.
void PutBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Little-endian TIFF surgery: sets a tag of the n-th directory (1-based) to `value`.
void SetTiffTag(Bytes& tiff, int page, uint16_t tag, uint32_t value) {
  ASSERT_EQ(tiff[0], 'I');
  auto get = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | tiff[at + i];
    return v;
  };
  uint32_t ifd = get(4, 4);
  // A directory is a 2-byte entry count, 12 bytes an entry and then the 4-byte offset of the next
  // directory. One at 100 with 10 entries has that link at 100 + 2 + 120 = 222. The first
  // directory's offset is at byte 4 of the file.
  for (int p = 1; p < page; ++p) ifd = get(ifd + 2 + 12 * get(ifd, 2), 4);
  const uint32_t entries = get(ifd, 2);
  for (uint32_t e = 0; e < entries; ++e) {
    const size_t at = ifd + 2 + 12 * e;
    if (get(at, 2) != tag) continue;
    // Field type 3 is a 16-bit SHORT; other types are written as 32 bits. A single value sits in
    // the entry itself, which is why the count must be 1. 30000 in a SHORT is stored as 30 75 00
    // 00, and a value for a SHORT has to stay below 65536.
    const int bytes = get(at + 2, 2) == 3 ? 2 : 4;
    ASSERT_EQ(get(at + 4, 4), 1u);
    for (int i = 0; i < 4; ++i) tiff[at + 8 + i] = i < bytes ? static_cast<uint8_t>(value >> (8 * i)) : 0;
    return;
  }
  FAIL() << "no tag " << tag << " on page " << page;
}

// What one read produced. `ok` is the reader's return value and can be true beside entries in
// pageErrors, since a bad page need not fail the file. The pages kept here hold on to their budget
// leases until they are destroyed.
struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<DecodedPage> pages;
  std::vector<std::pair<int, std::string>> pageErrors;

  // Every reason given, file-level or for a page.
  std::string Reasons() const {
    std::string all = error;
    for (const auto& [n, reason] : pageErrors) all += " | page " + std::to_string(n) + ": " + reason;
    return all;
  }
};

// Reads the bytes to the end: the page callback returns true to ask for the next page. Pages are
// moved into the Outcome, lease and all, so a budget in the options stays charged while the
// Outcome lives.
Outcome Read(const Bytes& bytes, ReadOptions options = ReadOptions{}) {
  Outcome o;
  o.ok = ReadEachPageFromMemory(
      bytes.data(), bytes.size(), options,
      [&](DecodedPage&& page) {
        o.pages.push_back(std::move(page));
        return true;
      },
      [&](int n, const std::string& reason) { o.pageErrors.emplace_back(n, reason); }, o.error);
  return o;
}

// Pixels are packed eight to a byte with the leftmost in the high bit: x = 10 is in byte 1,
// shifted down by 5.
bool Ink(const PackedPage& p, int32_t x, int32_t y) { return (p.rows[y][x / 8] >> (7 - x % 8)) & 1; }

::testing::AssertionResult IsTheArt(const PackedPage& page) {
  // The size is checked first because the loop below looks up every position of the art in the
  // page.
  if (page.width != ArtWidth() || page.height != ArtHeight()) {
    return ::testing::AssertionFailure() << page.width << "x" << page.height;
  }
  int wrong = 0;
  for (int y = 0; y < ArtHeight(); ++y)
    for (int x = 0; x < ArtWidth(); ++x) wrong += Ink(page, x, y) != ArtInk(x, y);
  if (wrong != 0) return ::testing::AssertionFailure() << wrong << " pixels differ from the art";
  return ::testing::AssertionSuccess();
}

// A private directory for one test, removed with its contents when the object goes out of scope.
// mkdtemp fills in the six X's in place; if it fails the path is emptied, so the destructor has
// nothing to delete.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/inklayout-image-io-XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) path_.clear();
  }
  ~TempDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string File(const std::string& name, const Bytes& bytes) const {
    const std::string path = path_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Headers that declare 30000 x 30000 (900 million pixels) over a few bytes of data.
std::vector<std::pair<std::string, Bytes>> HugeHeaders() {
  std::vector<std::pair<std::string, Bytes>> cases;
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  Bytes pgm = text("P5\n30000 30000\n255\n");
  // The header takes 19 bytes, which leaves 100 bytes of samples where the declared size asks for
  // 900 million.
  pgm.resize(119, 0x80);
  cases.emplace_back("pgm", pgm);
  Bytes pbm = text("P4\n30000 30000\n");
  pbm.resize(119, 0);
  cases.emplace_back("pbm", pbm);

  Bytes png = ArtAs(IFF_PNG);
  PutBig32(png.data() + 16, 30000);
  PutBig32(png.data() + 20, 30000);
  // The header chunk's checksum covers its 4-byte type and 13 bytes of data, 17 bytes from offset
  // 12, and is stored right behind them at 29. It is redone after width (16) and height (20) so
  // that the size is the one odd thing about the file.
  PutBig32(png.data() + 29, Crc(png.data() + 12, 17));
  cases.emplace_back("png", png);

  Bytes jpeg = ArtAs(IFF_JFIF_JPEG);
  // Walks the segments from behind the 2-byte start marker. A segment's length counts its own two
  // bytes but not the marker's, so a length of 16 means a step of 18. 0xC0 is the baseline frame
  // header, with the height at +5 and the width at +7, high byte first.
  for (size_t at = 2; at + 9 < jpeg.size(); at += 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3])) {
    if (jpeg[at + 1] == 0xC0) {
      jpeg[at + 5] = jpeg[at + 7] = 30000 >> 8;
      jpeg[at + 6] = jpeg[at + 8] = 30000 & 0xFF;
      break;
    }
  }
  cases.emplace_back("jpeg", jpeg);

  Bytes tiff = TiffOfPages(1);
  // Tags 256 and 257 are the width and height of the page.
  SetTiffTag(tiff, 1, 256, 30000);
  SetTiffTag(tiff, 1, 257, 30000);
  cases.emplace_back("tiff", tiff);

  Bytes bmp = ArtAs(IFF_BMP);
  // BMP keeps width at 18 and height at 22 as 32-bit numbers, low byte first, so one loop fills
  // both.
  for (int i = 0; i < 4; ++i) bmp[18 + i] = bmp[22 + i] = static_cast<uint8_t>(30000 >> (8 * i));
  cases.emplace_back("bmp", bmp);

  Bytes gif = ArtAs(IFF_GIF);
  // These are the width and height of the GIF's logical screen, low byte first. The frame inside
  // keeps the art's own size, so it is the screen that declares 30000 x 30000.
  gif[6] = gif[8] = 30000 & 0xFF;
  gif[7] = gif[9] = 30000 >> 8;
  cases.emplace_back("gif", gif);
  return cases;
}

}  // namespace

TEST(ReadImage, HugeDeclaredSizeIsRefusedBeforeDecoding) {
  QuietImageLibrary();
  TempDir dir;
  for (const auto& [name, bytes] : HugeHeaders()) {
    // In memory (standard input) and from a file alike.
    Outcome fromMemory = Read(bytes);
    Outcome fromFile;
    // Same callbacks as in Read, which takes bytes in memory and so cannot try the path that opens
    // a file.
    fromFile.ok = ReadEachPage(
        dir.File("huge." + name, bytes), ReadOptions{},
        [&](DecodedPage&& page) {
          fromFile.pages.push_back(std::move(page));
          return true;
        },
        [&](int n, const std::string& reason) { fromFile.pageErrors.emplace_back(n, reason); }, fromFile.error);
    for (const Outcome* o : {&fromMemory, &fromFile}) {
      EXPECT_TRUE(o->pages.empty()) << name;
      const std::string reasons = o->Reasons();
      // The reason has to give the declared size, the limit and the option that raises it. It may
      // come for the file or for a page, so both are searched together.
      EXPECT_NE(reasons.find("30000 x 30000"), std::string::npos) << name << ": " << reasons;
      EXPECT_NE(reasons.find(std::to_string(kDefaultMaxPixels)), std::string::npos) << name << ": " << reasons;
      EXPECT_NE(reasons.find("--max-pixels"), std::string::npos) << name << ": " << reasons;
    }
  }
}

// Headers that declare no pixels are refused with a reason, whatever follows them.
TEST(ReadImage, HeadersThatDeclareNoPixelsAreRefused) {
  std::vector<std::pair<std::string, Bytes>> cases;
  Bytes png = ArtAs(IFF_PNG);
  PutBig32(png.data() + 16, 0);
  PutBig32(png.data() + 29, Crc(png.data() + 12, 17));
  cases.emplace_back("png 0 wide", png);
  Bytes jpeg = ArtAs(IFF_JFIF_JPEG);
  // The same segment walk as in HugeHeaders, this time clearing the two height bytes of the frame
  // header.
  for (size_t at = 2; at + 9 < jpeg.size(); at += 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3])) {
    if (jpeg[at + 1] == 0xC0) {
      jpeg[at + 5] = jpeg[at + 6] = 0;
      break;
    }
  }
  cases.emplace_back("jpeg 0 high", jpeg);
  Bytes bmp = ArtAs(IFF_BMP);
  for (int i = 0; i < 4; ++i) bmp[18 + i] = 0;
  cases.emplace_back("bmp 0 wide", bmp);
  // A GIF whose screen and first frame are empty and whose second frame is not.
  const uint8_t gif[] = {'G',  'I', 'F', '8', '9', 'a', 0, 0,  0, 0, 0, 0, 0,              // screen 0 x 0
                         0x2C, 0,   0,   0,   0,   0,   0, 0,  0, 0, 2, 1, 0x44, 0,        // frame 0 x 0
                         0x2C, 0,   0,   0,   0,   10,  0, 10, 0, 0, 2, 2, 0x4C, 0x01, 0,  // frame 10 x 10
                         0x3B};
  cases.emplace_back("gif of empty frames", Bytes(gif, gif + sizeof gif));
  const std::string pbm = "P4\n0 8\n\0\0";
  cases.emplace_back("pbm 0 wide", Bytes(pbm.begin(), pbm.end()));
  for (const auto& [name, bytes] : cases) {
    const Outcome o = Read(bytes);
    EXPECT_TRUE(o.pages.empty()) << name;
    EXPECT_FALSE(o.Reasons().empty()) << name;
  }
}

// A resolution no int holds is an unknown resolution, not undefined behaviour.
TEST(ReadImage, AbsurdTiffResolutionIsUnknown) {
  Pix* art = ArtPix();
  // Makes the encoder write a resolution, so that there is a tag 282 to patch below.
  pixSetResolution(art, 300, 300);
  Bytes tiff = Encode(art, IFF_TIFF_G4);
  pixDestroy(&art);
  auto get32 = [&](size_t at) {
    return uint32_t{tiff[at]} | uint32_t{tiff[at + 1]} << 8 | uint32_t{tiff[at + 2]} << 16 |
           uint32_t{tiff[at + 3]} << 24;
  };
  const uint32_t ifd = get32(4);
  bool patched = false;
  const uint32_t entries = uint32_t{tiff[ifd]} | uint32_t{tiff[ifd + 1]} << 8;
  for (uint32_t e = 0; e < entries; ++e) {
    const size_t at = ifd + 2 + 12 * e;
    if ((tiff[at] | tiff[at + 1] << 8) != 282) continue;  // XResolution, a rational stored elsewhere
    const uint32_t value = get32(at + 8);
    // Numerator 0xFFFFFFFF over denominator 1, low bytes first: 4294967295 dots an inch, above the
    // 2147483647 that a 32-bit int can hold.
    const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
    std::copy(huge, huge + 8, tiff.begin() + value);
    patched = true;
  }
  // Without this check a file that has no such tag would go through unpatched, and the test would
  // not try the huge value.
  ASSERT_TRUE(patched);
  const Outcome o = Read(tiff);
  ASSERT_EQ(o.pages.size(), 1u) << o.Reasons();
  EXPECT_EQ(o.pages[0].resolution, 0);
  EXPECT_TRUE(IsTheArt(o.pages[0].page));
}

// Pins both sides of the limit: 800 pixels pass at a limit of 800 and are refused at 799, with the
// reason quoting 799.
TEST(ReadImage, MaxPixelsIsTheLimit) {
  const Bytes png = ArtAs(IFF_PNG);
  const uint64_t pixels = static_cast<uint64_t>(ArtWidth()) * ArtHeight();
  ReadOptions exact;
  exact.maxPixels = pixels;
  EXPECT_EQ(Read(png, exact).pages.size(), 1u);
  ReadOptions under;
  under.maxPixels = pixels - 1;
  const Outcome refused = Read(png, under);
  EXPECT_TRUE(refused.pages.empty());
  EXPECT_NE(refused.error.find(std::to_string(pixels - 1)), std::string::npos) << refused.error;
}

TEST(ReadImage, PageBeyondTheWholeBudgetIsRefusedWithoutWaiting) {
  // The art needs 800 pixels and the whole budget is 100, so no release could ever make enough
  // room and waiting would hang the test. The refusal must leave nothing charged either.
  PixelBudget budget(100);
  ReadOptions options;
  options.budget = &budget;
  const Outcome o = Read(ArtAs(IFF_PNG), options);
  EXPECT_TRUE(o.pages.empty());
  EXPECT_NE(o.error.find("budget"), std::string::npos) << o.error;
  EXPECT_EQ(budget.Used(), 0u);
}

// A bad page of a TIFF costs that page only; the pages after it still come, numbered.
TEST(ReadImage, BadTiffPageIsReportedAndTheOthersRead) {
  QuietImageLibrary();
  struct Case {
    const char* name;
    uint16_t tag;
    uint32_t value;
    const char* reason;
  };
  for (const Case& c :
       {Case{"huge second page", 256, 60000, "60000 x"}, Case{"unknown compression", 259, 12345, "TIFF"},
        Case{"strips beyond the file", 273, 0x7FFFFFF0, "TIFF"}}) {
    // The damaged page stands between two good ones, which shows that reading goes on past it and
    // that page 3 keeps its number instead of moving up to 2.
    Bytes tiff = TiffOfPages(3);
    SetTiffTag(tiff, 2, c.tag, c.value);
    // The height is patched too, so that the page declares 60000 x 60000.
    if (c.tag == 256) SetTiffTag(tiff, 2, 257, 60000);
    const Outcome o = Read(tiff);
    EXPECT_TRUE(o.ok) << c.name << ": " << o.error;
    ASSERT_EQ(o.pages.size(), 2u) << c.name << ": " << o.Reasons();
    EXPECT_EQ(o.pages[0].number, 1) << c.name;
    EXPECT_EQ(o.pages[1].number, 3) << c.name;
    EXPECT_TRUE(IsTheArt(o.pages[0].page)) << c.name;
    EXPECT_TRUE(IsTheArt(o.pages[1].page)) << c.name;
    ASSERT_EQ(o.pageErrors.size(), 1u) << c.name << ": " << o.Reasons();
    EXPECT_EQ(o.pageErrors[0].first, 2) << c.name;
    EXPECT_NE(o.pageErrors[0].second.find(c.reason), std::string::npos) << c.name << ": " << o.pageErrors[0].second;
  }
}

// Each page is handed over before the next is decoded, and holds the budget only for itself.
TEST(ReadImage, TiffPagesComeOneAtATime) {
  const Bytes tiff = TiffOfPages(5);
  // Room for about a million pixels, many times what five pages of 800 need. A page that was not
  // given back would therefore not block the reader; it would show in Used() being larger than the
  // current lease.
  PixelBudget budget(1 << 20);
  ReadOptions options;
  options.budget = &budget;
  std::vector<int> numbers;
  std::string error;
  const bool ok = ReadEachPageFromMemory(
      tiff.data(), tiff.size(), options,
      [&](DecodedPage&& page) {
        numbers.push_back(page.number);
        EXPECT_GT(page.lease.Pixels(), 0u);
        EXPECT_EQ(budget.Used(), page.lease.Pixels());
        // True after pages 1 and 2, false after page 3, so pages 4 and 5 are not delivered.
        // Stopping early is not an error: the call still returns true and the budget is back at
        // zero.
        return numbers.size() < 3;  // enough
      },
      [&](int n, const std::string& reason) { ADD_FAILURE() << n << ": " << reason; }, error);
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(budget.Used(), 0u);
}

TEST(ReadImage, KeptPagesHoldTheirRoomUntilFreed) {
  const Bytes tiff = TiffOfPages(3);
  PixelBudget budget(1 << 20);
  ReadOptions options;
  options.budget = &budget;
  Outcome o = Read(tiff, options);
  ASSERT_EQ(o.pages.size(), 3u);
  uint64_t held = 0;
  // Read moved the pages into `o` with their leases, so the budget must show exactly their sum.
  // Destroying the pages is what gives the room back.
  for (const DecodedPage& page : o.pages) held += page.lease.Pixels();
  EXPECT_EQ(budget.Used(), held);
  EXPECT_GE(held, 3 * o.pages[0].page.bits.size());
  o.pages.clear();
  EXPECT_EQ(budget.Used(), 0u);
}

TEST(ReadImage, LoopingTiffChainEnds) {
  // Two directories, the second pointing back at the first.
  Bytes tiff = TiffOfPages(2);
  auto get32 = [&](size_t at) {
    return uint32_t{tiff[at]} | uint32_t{tiff[at + 1]} << 8 | uint32_t{tiff[at + 2]} << 16 |
           uint32_t{tiff[at + 3]} << 24;
  };
  const uint32_t first = get32(4);
  const uint32_t second = get32(first + 2 + 12 * (tiff[first] | tiff[first + 1] << 8));
  // The second directory's link to the next one, normally 0 for the end of the file. Pointed at
  // the first directory, it would have a reader that just follows links deliver pages 1, 2, 1, 2
  // without end; expected are two pages and then a reason.
  const size_t next = second + 2 + 12 * (tiff[second] | tiff[second + 1] << 8);
  for (int i = 0; i < 4; ++i) tiff[next + i] = static_cast<uint8_t>(first >> (8 * i));
  const Outcome o = Read(tiff);
  EXPECT_EQ(o.pages.size(), 2u) << o.Reasons();
  EXPECT_FALSE(o.Reasons().empty());
}

// Transparent paper is white, not ink: black text on a clear page reads as the text.
TEST(ReadImage, TransparentPixelsAreLaidOntoWhite) {
  std::vector<std::pair<std::string, Bytes>> cases;
  Pix* rgba = ArtOnTransparent();
  cases.emplace_back("rgba png (Leptonica)", Encode(rgba, IFF_PNG));
  cases.emplace_back("rgba tiff", Encode(rgba, IFF_TIFF_ZIP));
  l_uint8* webp = nullptr;
  size_t webpSize = 0;
  // The case is added only if encoding works, so a Leptonica built without WebP leaves it out
  // instead of failing the test.
  if (pixWriteMemWebP(&webp, &webpSize, rgba, 100, 1) == 0) cases.emplace_back("rgba webp", Take(webp, webpSize));
  pixDestroy(&rgba);
  cases.emplace_back("rgba png",
                     WritePng(PNG_COLOR_TYPE_RGB_ALPHA, ArtSamples({0, 0, 0, 255}, {0, 0, 0, 0}), 4, {}, {}));
  cases.emplace_back("grey+alpha png", WritePng(PNG_COLOR_TYPE_GRAY_ALPHA, ArtSamples({0, 255}, {0, 0}), 2, {}, {}));
  // Both palette entries are black, so only the alphas tell paper (index 0, clear) from ink (index
  // 1, opaque). A reader that ignored them would see a black page.
  cases.emplace_back("palette png with tRNS", WritePng(PNG_COLOR_TYPE_PALETTE, ArtSamples({1}, {0}), 1,
                                                       {png_color{0, 0, 0}, png_color{0, 0, 0}}, {0, 255}));
  // A GIF whose paper is its transparent colour (black): a graphic control extension before
  // the image names colour 0 transparent.
  Pix* art = ArtPix();
  Pix* mapped = pixConvert1To8(nullptr, art, 0, 1);  // paper index 0, ink index 1
  PIXCMAP* map = pixcmapCreate(8);
  pixcmapAddColor(map, 0, 0, 0);
  pixcmapAddColor(map, 0, 0, 0);
  // The image takes over the colour map, so the map is freed along with it and not on its own.
  pixSetColormap(mapped, map);
  Bytes gif = Encode(mapped, IFF_GIF);
  // The GIF header is 13 bytes, followed by a global colour table if the high bit of byte 10 is
  // set. The low three bits give the table's size: 0 means 3 << 1 = 6 bytes and puts the
  // descriptor at 19, 7 means 768 bytes and puts it at 781.
  const size_t descriptor = 13 + (gif[10] & 0x80 ? size_t{3} << ((gif[10] & 7) + 1) : 0);
  // The extension has to stand directly before an image descriptor, so the insertion point is
  // checked for the descriptor's marker byte first.
  ASSERT_EQ(gif[descriptor], 0x2C);
  // Extension marker and label, 4 bytes of data, the flag that a transparent colour follows, two
  // bytes of delay, colour index 0 and the closing zero.
  const uint8_t control[] = {0x21, 0xF9, 4, 1, 0, 0, 0, 0};
  gif.insert(gif.begin() + static_cast<long>(descriptor), control, control + sizeof control);
  cases.emplace_back("gif with a transparent colour", gif);
  pixDestroy(&mapped);
  pixDestroy(&art);

  for (const auto& [name, bytes] : cases) {
    const Outcome o = Read(bytes);
    ASSERT_EQ(o.pages.size(), 1u) << name << ": " << o.Reasons();
    EXPECT_TRUE(IsTheArt(o.pages[0].page)) << name;
    EXPECT_TRUE(o.pages[0].warnings.empty()) << name;
  }
}

TEST(ReadImage, MostlyInkAfterBinarisationWarns) {
  struct Case {
    const char* name;
    uint8_t ground, marks;  // grey of the art's paper and of its marks
    bool warns;
  };
  // Binarising makes the darker side ink. In the last two cases that is the ground, which covers
  // more than half of the art, so they warn; the 150-grey marks on 70 show that the ground need
  // not be near black.
  for (const Case& c : {Case{"dark text on white", 230, 40, false}, Case{"white text on black", 20, 240, true},
                        Case{"grey text on dark grey", 70, 150, true}}) {
    Pix* art = ArtPix();
    Pix* grey = pixConvert1To8(nullptr, art, c.ground, c.marks);
    const Outcome o = Read(Encode(grey, IFF_PNG));
    pixDestroy(&grey);
    pixDestroy(&art);
    ASSERT_EQ(o.pages.size(), 1u) << c.name << ": " << o.Reasons();
    if (c.warns) {
      ASSERT_EQ(o.pages[0].warnings.size(), 1u) << c.name;
      // The warning must say what was noticed and name the option to try instead.
      EXPECT_NE(o.pages[0].warnings[0].find("half"), std::string::npos) << o.pages[0].warnings[0];
      EXPECT_NE(o.pages[0].warnings[0].find("--binarize sauvola"), std::string::npos) << o.pages[0].warnings[0];
    } else {
      EXPECT_TRUE(o.pages[0].warnings.empty()) << c.name;
    }
  }
  // A 1-bit page is not binarised: however black, it is the page the user gave.
  Pix* black = pixCreate(40, 20, 1);
  // Every pixel is ink, the strongest case there is for the warning if it were given for 1-bit
  // pages as well.
  pixSetAll(black);
  const Outcome o = Read(Encode(black, IFF_TIFF_G4));
  pixDestroy(&black);
  ASSERT_EQ(o.pages.size(), 1u);
  EXPECT_TRUE(o.pages[0].warnings.empty());
}

// A grey page of many levels: the art, four times enlarged, over a gradient with noise.
Pix* ShadedPage() {
  Pix* art = ArtPix();
  Pix* big = pixExpandReplicate(art, 4);
  Pix* grey = pixCreate(pixGetWidth(big), pixGetHeight(big), 8);
  // A fixed seed and unsigned arithmetic that wraps give the same noise on every run and machine.
  uint32_t noise = 12345;
  for (int y = 0; y < pixGetHeight(grey); ++y)
    for (int x = 0; x < pixGetWidth(grey); ++x) {
      noise = noise * 1103515245u + 12345u;
      l_uint32 ink = 0;
      pixGetPixel(big, x, y, &ink);
      // Paper runs from 120 at the left to at most 120 + 99 + 29 = 248, marks from 30 to 89. The
      // ranges do not meet, so a fixed threshold of 100 still parts them despite gradient and
      // noise.
      const int paper = 120 + x * 100 / pixGetWidth(grey) + static_cast<int>((noise >> 16) % 30);
      pixSetPixel(grey, x, y, static_cast<l_uint32>(ink ? 30 + (noise >> 20) % 60 : paper));
    }
  pixDestroy(&big);
  pixDestroy(&art);
  return grey;
}

// Opaque pages read as Leptonica read and binarised them before: same ink, same resolution.
TEST(ReadImage, OpaquePagesMatchTheLeptonicaDecode) {
  Pix* art = ArtPix();
  Pix* grey = pixConvert1To8(nullptr, art, 230, 40);
  Pix* colour = pixConvertTo32(grey);
  // A grey image turned to 32 bits has equal red, green and blue everywhere. One reddish pixel
  // makes the conversion from colour back to grey matter.
  pixSetRGBPixel(colour, 0, 0, 200, 40, 40);
  Pix* shaded = ShadedPage();
  Pix* shadedColour = pixConvertTo32(shaded);
  // Every third pixel of row 7 is coloured, green rising from 10 to 169 across the 160 columns, so
  // many different colours go through the conversion to grey.
  for (int x = 0; x < pixGetWidth(shadedColour); x += 3) pixSetRGBPixel(shadedColour, x, 7, 250, 10 + x % 200, 90);
  std::vector<std::pair<std::string, Bytes>> cases;
  // A resolution that is not zero, so that the comparison of resolutions further down has
  // something to find.
  for (Pix* p : {art, grey, colour, shaded, shadedColour}) pixSetResolution(p, 300, 300);
  cases.emplace_back("1-bit png", Encode(art, IFF_PNG));
  cases.emplace_back("grey png", Encode(grey, IFF_PNG));
  cases.emplace_back("colour png", Encode(colour, IFF_PNG));
  cases.emplace_back("grey jpeg", Encode(grey, IFF_JFIF_JPEG));
  cases.emplace_back("colour jpeg", Encode(colour, IFF_JFIF_JPEG));
  l_uint8* progressive = nullptr;
  size_t progressiveSize = 0;
  // Called directly because Encode has no way to ask for a progressive JPEG, which is the last
  // argument here.
  ASSERT_EQ(pixWriteMemJpeg(&progressive, &progressiveSize, colour, 75, 1), 0);
  cases.emplace_back("progressive colour jpeg", Take(progressive, progressiveSize));
  cases.emplace_back("grey tiff", Encode(grey, IFF_TIFF_ZIP));
  cases.emplace_back("pgm", Encode(grey, IFF_PNM));
  cases.emplace_back("shaded png", Encode(shaded, IFF_PNG));
  cases.emplace_back("shaded colour png", Encode(shadedColour, IFF_PNG));
  cases.emplace_back("shaded colour jpeg", Encode(shadedColour, IFF_JFIF_JPEG));
  cases.emplace_back("shaded colour bmp", Encode(shadedColour, IFF_BMP));
  // Wider and taller than a tile of the local thresholds.
  Pix* wide = pixCreate(4300, pixGetHeight(shaded), 8);
  Pix* tall = pixCreate(pixGetWidth(shaded), 4300, 8);
  // Copies of the 160 x 80 shaded page every 97 pixels. They overlap in the wide page and leave 17
  // black rows between them in the tall one; what reaches past the edge is clipped.
  for (int at = 0; at < 4300; at += 97) {
    pixRasterop(wide, at, 0, pixGetWidth(shaded), pixGetHeight(shaded), PIX_SRC, shaded, 0, 0);
    pixRasterop(tall, 0, at, pixGetWidth(shaded), pixGetHeight(shaded), PIX_SRC, shaded, 0, 0);
  }
  cases.emplace_back("interlaced 1-bit png", WritePng(PNG_COLOR_TYPE_GRAY, ArtSamples({0}, {1}), 1, {}, {}, 1, true));
  cases.emplace_back("interlaced grey png", WritePng(PNG_COLOR_TYPE_GRAY, ArtSamples({40}, {230}), 1, {}, {}, 8, true));
  cases.emplace_back(
      "interlaced colour png",
      WritePng(PNG_COLOR_TYPE_RGB_ALPHA, ArtSamples({90, 20, 20, 255}, {250, 240, 200, 255}), 4, {}, {}, 8, true));
  for (int compression : {IFF_TIFF_G4, IFF_TIFF_G3, IFF_TIFF_PACKBITS, IFF_TIFF_LZW, IFF_TIFF}) {
    cases.emplace_back("1-bit tiff, compression " + std::to_string(compression), Encode(art, compression));
  }
  Bytes minIsBlack = Encode(art, IFF_TIFF);
  // Tag 262 says which value is black. Changing it without touching the data turns the picture
  // into its negative, and the reader has to follow the tag just as Leptonica does.
  SetTiffTag(minIsBlack, 1, 262, 1);
  cases.emplace_back("1-bit tiff, 0 is black", minIsBlack);
  Bytes minIsWhite = Encode(shaded, IFF_TIFF_ZIP);
  SetTiffTag(minIsWhite, 1, 262, 0);
  cases.emplace_back("grey tiff, 0 is white", minIsWhite);
  Bytes centimetres = Encode(art, IFF_TIFF_G4);
  // Tag 296 with the value 3 makes the unit a centimetre, so the stored 300 now means 762 dots an
  // inch. The expected number is whatever Leptonica reports for the same bytes.
  SetTiffTag(centimetres, 1, 296, 3);
  cases.emplace_back("1-bit tiff in dots a centimetre", centimetres);
  cases.emplace_back("wide shaded png", Encode(wide, IFF_PNG));
  cases.emplace_back("tall shaded png", Encode(tall, IFF_PNG));
  // pixDestroy clears the loop's copy of each pointer, not the variables themselves, so none of
  // these images may be used below. The cases hold encoded bytes and do not need them.
  for (Pix* p : {art, grey, colour, shaded, shadedColour, wide, tall}) pixDestroy(&p);
  const std::vector<BinarizeOptions> methods = {
      {Binarization::Otsu, 128}, {Binarization::Threshold, 100}, {Binarization::Sauvola, 128}};
  for (const auto& [name, bytes] : cases) {
    for (const BinarizeOptions& method : methods) {
      Pix* reference = pixReadMem(bytes.data(), bytes.size());
      ASSERT_NE(reference, nullptr) << name;
      Pix* binary = nullptr;
      if (pixGetDepth(reference) == 1) {
        // A clone is a second reference to the same image, so destroying both `binary` and
        // `reference` at the end is right for 1-bit pages too.
        binary = pixClone(reference);
      } else {
        Pix* g = pixConvertTo8(reference, 0);
        if (method.method == Binarization::Otsu) {
          // Tiles as large as the image and no smoothing: one Otsu threshold for the whole page.
          pixOtsuAdaptiveThreshold(g, pixGetWidth(g), pixGetHeight(g), 0, 0, 0.0f, nullptr, &binary);
        } else if (method.method == Binarization::Threshold) {
          binary = pixThresholdToBinary(g, method.threshold);
        } else {
          // The half-width of 25 does not fit the 20 rows of the plain art, so `binary` stays null
          // for it. The larger shaded pages are the ones that compare this method.
          pixSauvolaBinarize(g, 25, 0.35f, 1, nullptr, nullptr, nullptr, &binary);
        }
        pixDestroy(&g);
      }
      const std::string label = name + " / method " + std::to_string(static_cast<int>(method.method));
      ReadOptions options;
      options.binarize = method;
      // Runs before the check for a missing reference, so the reader also has to get through pages
      // that are too small for the method.
      const Outcome o = Read(bytes, options);
      if (binary == nullptr) {  // too small for the method either way
        pixDestroy(&reference);
        continue;
      }
      PackedPage expected;
      ASSERT_TRUE(FromPix(binary, expected));
      ASSERT_EQ(o.pages.size(), 1u) << label << ": " << o.Reasons();
      // Compares the packed bytes as a whole, so one differing pixel is enough to fail.
      EXPECT_EQ(o.pages[0].page.bits, expected.bits) << label;
      EXPECT_EQ(o.pages[0].resolution, pixGetXRes(reference)) << label;
      EXPECT_EQ(o.pages[0].binarized, pixGetDepth(reference) != 1) << label;
      pixDestroy(&binary);
      pixDestroy(&reference);
    }
  }
}

// Damaged files give a reason and leave standard error alone, so the tool need not mute it.
TEST(ReadImage, DamagedFilesWriteNothingToStandardError) {
  QuietImageLibrary();
  TempDir dir;
  std::vector<std::pair<std::string, Bytes>> cases;
  Bytes png = ArtAs(IFF_PNG);
  png[30] ^= 0xFF;  // the header's checksum no longer matches
  cases.emplace_back("png with a bad checksum", png);
  Bytes shortPng = ArtAs(IFF_PNG);
  shortPng.resize(shortPng.size() / 2);
  cases.emplace_back("truncated png", shortPng);
  Bytes jpeg = ArtAs(IFF_JFIF_JPEG);
  jpeg.resize(jpeg.size() * 2 / 3);
  // The word "warning" in this name is what the loop below looks for to expect a page instead of
  // an error; renaming the case changes what is tested.
  cases.emplace_back("truncated jpeg (a page with a warning)", jpeg);
  Bytes tiff = TiffOfPages(1);
  SetTiffTag(tiff, 1, 259, 12345);
  cases.emplace_back("tiff of an unknown compression", tiff);
  Bytes gif = ArtAs(IFF_GIF);
  gif.resize(gif.size() - 12);
  cases.emplace_back("truncated gif", gif);
  Bytes webp = ArtAs(IFF_WEBP);
  webp.resize(webp.size() / 2);
  cases.emplace_back("truncated webp", webp);
  Bytes jp2 = ArtAs(IFF_JP2);
  jp2.resize(jp2.size() / 2);
  cases.emplace_back("truncated jpeg 2000", jp2);

  const std::string log = dir.Path() + "/stderr";
  for (const auto& [name, bytes] : cases) {
    // Flushed first, so that text still waiting in the buffer goes to the real standard error and
    // not into the capture. Descriptor 2 itself is redirected, which also catches libraries that
    // write to it without going through `stderr`.
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* capture = std::fopen(log.c_str(), "w");
    dup2(fileno(capture), 2);
    const Outcome o = Read(bytes);
    // Flushed again before descriptor 2 is put back, or buffered output of the decoder would miss
    // the log. The checks come after the restore, so their own messages are not captured.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(capture);
    FILE* in = std::fopen(log.c_str(), "r");
    std::string written;
    for (int ch; (ch = std::fgetc(in)) != EOF;) written += static_cast<char>(ch);
    std::fclose(in);
    EXPECT_EQ(written, "") << name;
    if (name.find("warning") != std::string::npos) {
      ASSERT_EQ(o.pages.size(), 1u) << name << ": " << o.Reasons();
      const auto& warnings = o.pages[0].warnings;
      EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& w) {
        return w.find("damaged") != std::string::npos;
      })) << name;
    } else {
      EXPECT_TRUE(o.pages.empty()) << name;
      EXPECT_FALSE(o.Reasons().empty()) << name;
    }
  }
}

// Memory that runs out while a page is decoded is that page's error, not the end of the process.
TEST(ReadImage, AllocationFailureIsAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#else
  // A grey PNG of 16000 x 16000 over a few bytes: within the pixel limit, beyond the memory.
  Bytes png = ArtAs(IFF_PNG);
  PutBig32(png.data() + 16, 16000);
  PutBig32(png.data() + 20, 16000);
  png[24] = 8;  // 8-bit grey
  png[25] = 0;
  PutBig32(png.data() + 29, Crc(png.data() + 12, 17));
  // The memory limit holds for the whole process and cannot well be set for the test runner, so a
  // child takes it. If the child dies, the parent survives to report the signal.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    // Read first so that the hard limit is passed back unchanged and only the soft one is lowered,
    // to 167772160 bytes; the page needs 256000000.
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t{160} << 20;  // far below the 256 MB grey page
    setrlimit(RLIMIT_AS, &limit);
    const Outcome o = Read(png);
    // Checks made in the child would not reach the parent's test result, so the verdict travels as
    // the exit code. _exit leaves without running the exit handlers and buffers inherited from the
    // test runner.
    _exit(o.pages.empty() && o.Reasons().find("out of memory") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}
