/*
 * Turns the results of page analysis into the text of a JSON, JSON lines, PAGE-XML, hOCR, ALTO or
 * TSV document. Render joins DocumentBegin, one DocumentPage per page and DocumentEnd; a caller
 * may make the same calls in that order to write the pieces as they come. DocumentPage passes the
 * page to a builder for the format, which branches on the page's `analysis`, while DocumentBegin
 * sees only a DocumentHead, so the two must agree on whether the structure is present. Image paths
 * go through XmlEscape, JsonString or TsvField, which share one UTF-8 walk. Nothing is remembered
 * between calls: index and `several` are passed in.
 */
#include "formats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace inklayout_tool {
namespace {

// Callers widen 32-bit values with int64_t{...}: a plain int32_t converts equally well to either
// overload, so the call would be ambiguous.
std::string Num(int64_t v) { return std::to_string(v); }
std::string Num(size_t v) { return std::to_string(v); }

// Shortest text that reads back as the same float.
std::string FloatText(float v) {
  char text[32];
  // Nine significant digits are enough to tell any two floats apart; 0.1f comes out as
  // 0.100000001.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// UTC now, or the time SOURCE_DATE_EPOCH gives, so that documents can be reproduced.
std::string Timestamp() {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    // The variable counts only if all of it is a non-negative decimal number. An empty value,
    // "12x" or "-5" leaves the clock's time in place.
    if (end != epoch && *end == '\0' && seconds >= 0) now = static_cast<std::time_t>(seconds);
  }
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // The text carries no zone suffix; 0 seconds gives 1970-01-01T00:00:00.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

std::string BaseName(const std::string& path) {
  // "scans/a.png" gives "a.png". Only '/' separates, a path without one comes back whole, and one
  // that ends in '/' gives an empty name.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Walks UTF-8 text: calls `emit(codePoint, bytes, length)` for each well-formed sequence and
// `emit(0xFFFD, nullptr, 0)` for each byte that is not part of one (overlong forms, surrogates
// and values past U+10FFFF included).
template <typename Emit>
void EachCodePoint(const std::string& text, Emit emit) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // tests below.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    // Stays 0 for bytes that cannot start a sequence: continuation bytes 0x80 to 0xBF, 0xC0 and
    // 0xC1 (which could only begin overlong forms) and 0xF5 and above.
    size_t length = 0;
    uint32_t cp = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c < 0x80) {
      length = 1;
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0Fu;
      // After 0xE0 a second byte below 0xA0 would encode a value under U+0800, which is overlong;
      // after 0xED one above 0x9F would give a surrogate, U+D800 to U+DFFF.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07u;
      // The same narrowing for four bytes: 0xF0 needs at least 0x90 to reach U+10000, and 0xF4 at
      // most 0x8F to stay within U+10FFFF.
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    // The length test comes before the loop reads ahead, so a sequence cut off by the end of the
    // text is rejected without reading past it.
    bool ok = length > 0 && i + length <= n;
    for (size_t k = 1; ok && k < length; ++k) {
      const unsigned char t = s[i + k];
      ok = k == 1 ? (t >= low && t <= high) : (t >= 0x80 && t <= 0xBF);
      // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and then
      // 0x20AC.
      cp = (cp << 6) | (t & 0x3Fu);
    }
    if (ok) {
      emit(cp, reinterpret_cast<const char*>(s + i), length);
      i += length;
    } else {
      emit(0xFFFDu, nullptr, 0);
      // Skips one byte, not the length the lead byte promised, so that valid text after a broken
      // lead survives: E2 41 gives one replacement and then "A". A cut-off E2 82 gives two
      // replacements.
      ++i;
    }
  }
}

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// A hOCR property string: inside its quotes, quote and backslash take a backslash.
std::string HocrQuoted(const std::string& text) {
  // Only the hOCR layer of quoting. The result still needs XmlEscape before it goes into an
  // attribute, as HocrPage does: a"b becomes "a\"b" here, and its quotes turn into entities there.
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

std::vector<size_t> ReadingOrder(const PageResult& p) {
  // Holds indexes into `p.regions`, not the order values themselves: regions with orders 1, -1, 0
  // give 2, 0. Negative orders are left out, and regions with equal orders keep their relative
  // position.
  std::vector<size_t> order;
  for (size_t i = 0; i < p.regions.size(); ++i)
    if (p.regions[i].order >= 0) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return p.regions[a].order < p.regions[b].order; });
  return order;
}

std::string BoxFields(const Rect& b) {
  // Gives the four members without braces, so that callers can put other members beside them in
  // the same object.
  return "\"left\":" + Num(int64_t{b.left}) + ",\"top\":" + Num(int64_t{b.top}) +
         ",\"right\":" + Num(int64_t{b.right}) + ",\"bottom\":" + Num(int64_t{b.bottom});
}

// PAGE points are pixel positions: the last column and row are right - 1 and bottom - 1.
std::string PagePoints(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // An empty box stays a point on the page rather than reaching left of or above itself.
  const std::string l = Num(int64_t{left}), t = Num(int64_t{top}), r = Num(std::max(int64_t{left}, int64_t{right} - 1)),
                    b = Num(std::max(int64_t{top}, int64_t{bottom} - 1));
  // The corners run clockwise from the top left: the box 10, 20, 30, 40 gives "10,20 29,20 29,39
  // 10,39".
  return l + "," + t + " " + r + "," + t + " " + r + "," + b + " " + l + "," + b;
}

// ALTO gives position and size; the size of an exclusive box is right - left.
std::string AltoBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // Widening the first operand makes the subtraction 64-bit, so extreme 32-bit coordinates cannot
  // overflow. The box 10, 20, 30, 50 gives WIDTH 20 and HEIGHT 30.
  return "HPOS=\"" + Num(int64_t{left}) + "\" VPOS=\"" + Num(int64_t{top}) + "\" WIDTH=\"" +
         Num(int64_t{right} - left) + "\" HEIGHT=\"" + Num(int64_t{bottom} - top) + "\"";
}

// hOCR boxes are x0 y0 x1 y1 with the far corner exclusive, as the library reports them.
std::string HocrBox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return "bbox " + Num(int64_t{left}) + " " + Num(int64_t{top}) + " " + Num(int64_t{right}) + " " +
         Num(int64_t{bottom});
}

// The working scale as both JSON schemas write it, with the comma that follows it.
std::string ScaleJson(const ScaleInfo& scale) {
  char factor[32];
  // Six significant digits, so the factor is rounded: a third is written as 0.333333.
  std::snprintf(factor, sizeof factor, "%.6g", scale.factor);
  return "\"scale\":{\"factor\":" + std::string(factor) + ",\"reason\":" + JsonString(scale.reason) + "},";
}

std::string StructureJson(const PageResult& p, bool pretty) {
  // Every line break in the object depends on `pretty`. The compact form must stay on one line,
  // because JSON lines uses the line feed to separate objects; JsonString keeps raw line feeds out
  // of the strings.
  const char* nl = pretty ? "\n  " : "";
  std::string s = "{";
  s += nl;
  s += "\"schema\":\"inklayout/2\",";
  s += nl;
  s += "\"image\":" + JsonString(p.image) + ",\"page\":" + Num(int64_t{p.pageIndex} + 1) +
       ",\"width\":" + Num(int64_t{p.width}) + ",\"height\":" + Num(int64_t{p.height}) +
       ",\"code\":" + Num(int64_t{p.code}) + ",";
  s += nl;
  s += ScaleJson(p.scale);
  s += nl;
  s += "\"regions\":[";
  for (size_t i = 0; i < p.regions.size(); ++i) {
    const Region& r = p.regions[i];
    if (i > 0) s += ",";
    if (pretty) s += "\n    ";
    s += "{\"kind\":\"" + std::string(KindName(r.kind)) + "\"," + BoxFields(r.box) +
         ",\"order\":" + Num(int64_t{r.order}) + ",\"lines\":[";
    for (size_t k = 0; k < r.lines.size(); ++k)
      s += (k ? ",{" : "{") + BoxFields(r.lines[k].box) + ",\"height\":" + Num(int64_t{r.lines[k].height}) + "}";
    s += "]}";
  }
  // With no regions the bracket closes at once, so the pretty form shows [] instead of an array
  // spread over two lines.
  s += pretty && !p.regions.empty() ? "\n  ]," : "],";
  s += nl;
  // The entries are positions in the "regions" array above, counted from 0. They are neither the
  // regions' "order" values nor page numbers.
  s += "\"reading_order\":[";
  const std::vector<size_t> order = ReadingOrder(p);
  for (size_t i = 0; i < order.size(); ++i) s += (i ? "," : "") + Num(order[i]);
  s += "]";
  s += pretty ? "\n}" : "}";
  return s;
}

const char* TsvHeader(bool structure) {
  // The columns must match what TsvRows writes. The header follows the document's head and the
  // rows follow each page's own analysis, so the pages of one document need to be all structure or
  // all not.
  return structure ? "image\tpage\tregion\tkind\torder\tline\tleft\ttop\tright\tbottom\theight\n"
                   : "image\tpage\tblock\tleft\ttop\tright\tbottom\ttall\n";
}

std::string TsvRows(const PageResult& p) {
  const std::string image = TsvField(p.image), page = Num(int64_t{p.pageIndex} + 1);
  std::string s;
  // Classic and region analysis share these rows; the line boxes of a region analysis therefore
  // appear in the block columns.
  if (p.analysis != Analysis::Structure) {
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      const Block& b = p.blocks[i];
      s += image + "\t" + page + "\t" + Num(i) + "\t" + Num(int64_t{b.left}) + "\t" + Num(int64_t{b.top}) + "\t" +
           Num(int64_t{b.right}) + "\t" + Num(int64_t{b.bottom}) + "\t" + (b.tall ? "1" : "0") + "\n";
    }
    return s;
  }
  for (size_t i = 0; i < p.regions.size(); ++i) {
    const Region& r = p.regions[i];
    // Ends with a tab, so whatever follows is the line column. The row for a region without lines
    // adds another tab straight away, which leaves that column empty and keeps the count at
    // eleven.
    const std::string head =
        image + "\t" + page + "\t" + Num(i) + "\t" + KindName(r.kind) + "\t" + Num(int64_t{r.order}) + "\t";
    auto box = [](const Rect& b) {
      return Num(int64_t{b.left}) + "\t" + Num(int64_t{b.top}) + "\t" + Num(int64_t{b.right}) + "\t" +
             Num(int64_t{b.bottom});
    };
    // A region without lines still gets a row (empty line and height), so none goes missing.
    if (r.lines.empty()) s += head + "\t" + box(r.box) + "\t\n";
    for (size_t k = 0; k < r.lines.size(); ++k)
      s += head + Num(k) + "\t" + box(r.lines[k].box) + "\t" + Num(int64_t{r.lines[k].height}) + "\n";
  }
  return s;
}

std::string PageXmlClassic(const PageResult& p) {
  std::string s;
  for (size_t i = 0; i < p.blocks.size(); ++i) {
    const Block& b = p.blocks[i];
    // PAGE has no attribute of its own here for a tall block, so the flag goes into `custom` and
    // is left out when false.
    s += "    <TextRegion id=\"r" + Num(i) + "\"" + (b.tall ? " custom=\"inklayout {tall:true;}\"" : "") +
         ">\n      <Coords points=\"" + PagePoints(b.left, b.top, b.right, b.bottom) + "\"/>\n    </TextRegion>\n";
  }
  return s;
}

std::string PageXmlStructure(const PageResult& p) {
  std::string s;
  // The reading order comes before the regions; an ordered group needs at least one member.
  const std::vector<size_t> order = ReadingOrder(p);
  if (!order.empty()) {
    // Each regionRef is "r" plus an index into `p.regions` and must stay equal to the id built for
    // that region below. The `index` attribute counts 0, 1, 2 even if the order values have gaps.
    s += "    <ReadingOrder>\n      <OrderedGroup id=\"ro\" caption=\"reading order\">\n";
    for (size_t i = 0; i < order.size(); ++i)
      s += "        <RegionRefIndexed index=\"" + Num(i) + "\" regionRef=\"r" + Num(order[i]) + "\"/>\n";
    s += "      </OrderedGroup>\n    </ReadingOrder>\n";
  }
  for (size_t i = 0; i < p.regions.size(); ++i) {
    const Region& r = p.regions[i];
    const char* element = r.kind == RegionKind::Text        ? "TextRegion"
                          : r.kind == RegionKind::Figure    ? "ImageRegion"
                          : r.kind == RegionKind::Separator ? "SeparatorRegion"
                                                            : "NoiseRegion";
    const std::string id = "r" + Num(i);
    s += "    <" + std::string(element) + " id=\"" + id + "\">\n      <Coords points=\"" +
         PagePoints(r.box.left, r.box.top, r.box.right, r.box.bottom) + "\"/>\n";
    for (size_t k = 0; k < r.lines.size(); ++k) {
      const Rect& b = r.lines[k].box;
      s += "      <TextLine id=\"" + id + "_l" + Num(k) + "\">\n        <Coords points=\"" +
           PagePoints(b.left, b.top, b.right, b.bottom) + "\"/>\n      </TextLine>\n";
    }
    s += "    </" + std::string(element) + ">\n";
  }
  return s;
}

std::string HocrPage(const PageResult& p, size_t index) {
  // `index` is the page's place in this document, while `pageIndex` is its place in the source
  // file. Ids are built from `index` because two files in one document may both have a first page;
  // ppageno reports the other number.
  const std::string id = Num(index + 1);
  // The title is put together first and escaped as a whole, so the quotes that HocrQuoted adds
  // become entities and do not end the attribute.
  std::string s = "  <div class=\"ocr_page\" id=\"page_" + id + "\" title=\"" +
                  XmlEscape("image " + HocrQuoted(p.image) + "; bbox 0 0 " + Num(int64_t{p.width}) + " " +
                            Num(int64_t{p.height}) + "; ppageno " + Num(int64_t{p.pageIndex} + 1)) +
                  "\">\n";
  if (p.analysis != Analysis::Structure) {
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      const Block& b = p.blocks[i];
      // Block ids count from 1 here, whereas the region ids further down use the index from 0,
      // which matches the region numbers in JSON and TSV.
      s += "   <div class=\"ocr_carea\" id=\"block_" + id + "_" + Num(i + 1) + "\" title=\"" +
           HocrBox(b.left, b.top, b.right, b.bottom) + (b.tall ? "; x_tall 1" : "") + "\"></div>\n";
    }
    return s + "  </div>\n";
  }
  // Document order is the reading order: text regions come first, in order.
  for (size_t i = 0; i < p.regions.size(); ++i) {
    const Region& r = p.regions[i];
    const std::string n = id + "_" + Num(i), box = HocrBox(r.box.left, r.box.top, r.box.right, r.box.bottom);
    if (r.kind != RegionKind::Text) {
      const char* kind = r.kind == RegionKind::Figure      ? "photo"
                         : r.kind == RegionKind::Separator ? "separator"
                                                           : "noise";
      s += "   <div class=\"ocr_" + std::string(kind) + "\" id=\"" + kind + "_" + n + "\" title=\"" + box +
           "\"></div>\n";
      continue;
    }
    // No paragraphs are known within a region, so a single ocr_par with the region's own box wraps
    // all its lines.
    s += "   <div class=\"ocr_carea\" id=\"block_" + n + "\" title=\"" + box +
         "\">\n    <p class=\"ocr_par\" id=\"par_" + n + "\" title=\"" + box + "\">\n";
    for (size_t k = 0; k < r.lines.size(); ++k) {
      const Rect& b = r.lines[k].box;
      s += "     <span class=\"ocr_line\" id=\"line_" + n + "_" + Num(k) + "\" title=\"" +
           HocrBox(b.left, b.top, b.right, b.bottom) + "\"></span>\n";
    }
    s += "    </p>\n   </div>\n";
  }
  return s + "  </div>\n";
}

std::string AltoPage(const PageResult& p, size_t index) {
  // As in hOCR, ids come from the place in the document and PHYSICAL_IMG_NR from the page's place
  // in its file.
  const std::string id = Num(index + 1);
  std::string s = "    <Page ID=\"page_" + id + "\" PHYSICAL_IMG_NR=\"" + Num(int64_t{p.pageIndex} + 1) +
                  "\" WIDTH=\"" + Num(int64_t{p.width}) + "\" HEIGHT=\"" + Num(int64_t{p.height}) +
                  "\">\n      <PrintSpace HPOS=\"0\" VPOS=\"0\" WIDTH=\"" + Num(int64_t{p.width}) + "\" HEIGHT=\"" +
                  Num(int64_t{p.height}) + "\">\n";
  if (p.analysis != Analysis::Structure) {
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      const Block& b = p.blocks[i];
      // TAGREFS must name a LayoutTag that DocumentBegin declares. It declares "tall" only when
      // the head has no structure.
      s += "        <TextBlock ID=\"block_" + id + "_" + Num(i + 1) + "\" " +
           AltoBox(b.left, b.top, b.right, b.bottom) + (b.tall ? " TAGREFS=\"tall\"" : "") + "/>\n";
    }
  } else {
    // Blocks in reading order, then the non-text ones.
    for (size_t i = 0; i < p.regions.size(); ++i) {
      const Region& r = p.regions[i];
      const std::string n = id + "_" + Num(i), box = AltoBox(r.box.left, r.box.top, r.box.right, r.box.bottom);
      if (r.kind == RegionKind::Figure) {
        s += "        <Illustration ID=\"illustration_" + n + "\" " + box + "/>\n";
      } else if (r.kind != RegionKind::Text) {
        // The two tag names are declared by DocumentBegin only when the head says structure, so
        // that flag must be set for such pages.
        s += "        <GraphicalElement ID=\"graphic_" + n + "\" " + box + " TAGREFS=\"" +
             (r.kind == RegionKind::Separator ? "separator" : "noise") + "\"/>\n";
      } else if (r.lines.empty()) {
        s += "        <TextBlock ID=\"block_" + n + "\" " + box + "/>\n";
      } else {
        s += "        <TextBlock ID=\"block_" + n + "\" " + box + ">\n";
        for (size_t k = 0; k < r.lines.size(); ++k) {
          const Rect& b = r.lines[k].box;
          const std::string lineBox = AltoBox(b.left, b.top, b.right, b.bottom);
          // A TextLine needs a String; with no text known, one empty String spans the line.
          s += "          <TextLine ID=\"line_" + n + "_" + Num(k) + "\" " + lineBox +
               ">\n            <String CONTENT=\"\" " + lineBox + "/>\n          </TextLine>\n";
        }
        s += "        </TextBlock>\n";
      }
    }
  }
  return s + "      </PrintSpace>\n    </Page>\n";
}

}  // namespace

bool ParseFormat(const std::string& name, Format& format) {
  // Names match exactly, in lower case. On an unknown name `format` keeps the value it had.
  if (name == "json")
    format = Format::Json;
  else if (name == "jsonl")
    format = Format::Jsonl;
  else if (name == "page")
    format = Format::Page;
  else if (name == "hocr")
    format = Format::Hocr;
  else if (name == "alto")
    format = Format::Alto;
  else if (name == "tsv")
    format = Format::Tsv;
  else
    return false;
  return true;
}

const char* FileExtension(Format format) {
  switch (format) {
    case Format::Json:
      return ".json";
    case Format::Jsonl:
      return ".jsonl";
    case Format::Page:
      return ".page.xml";
    case Format::Hocr:
      return ".hocr";
    case Format::Alto:
      return ".alto.xml";
    case Format::Tsv:
      return ".tsv";
  }
  return "";
}

// The formats that qualify write the image path with each page, so pages of different files can be
// told apart.
bool HoldsSeveralFiles(Format format) { return format != Format::Page && format != Format::Alto; }

const char* KindName(RegionKind kind) {
  switch (kind) {
    case RegionKind::Text:
      return "text";
    case RegionKind::Figure:
      return "figure";
    case RegionKind::Separator:
      return "separator";
    case RegionKind::Noise:
      return "noise";
  }
  // Reached only by a value outside the enumerators.
  return "text";
}

std::string XmlEscape(const std::string& text) {
  std::string out;
  EachCodePoint(text, [&](uint32_t cp, const char* bytes, size_t length) {
    // A return here ends the lambda for one code point, not the walk. Tab, line feed and carriage
    // return must be handled before the test for values below 0x20, which would otherwise replace
    // them with U+FFFD.
    switch (cp) {
      case '&':
        out += "&amp;";
        return;
      case '<':
        out += "&lt;";
        return;
      case '>':
        out += "&gt;";
        return;
      case '"':
        out += "&quot;";
        return;
      case '\'':
        out += "&apos;";
        return;
      case '\t':
        out += "&#9;";
        return;
      case '\n':
        out += "&#10;";
        return;
      case '\r':
        out += "&#13;";
        return;
      default:
        break;
    }
    // XML 1.0 has no way to write other control characters, nor U+FFFE and U+FFFF.
    if (bytes == nullptr || cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF)
      out += kReplacement;
    else
      out.append(bytes, length);
  });
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  EachCodePoint(text, [&](uint32_t cp, const char* bytes, size_t length) {
    // The null pointer, not the value, marks a bad byte: a genuine U+FFFD in the text arrives with
    // its bytes and is copied unchanged.
    if (bytes == nullptr) {
      out += "\\ufffd";
    } else if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(cp));
      out += escaped;
    } else {
      out.append(bytes, length);
    }
  });
  return out + "\"";
}

std::string TsvField(const std::string& text) {
  std::string out;
  // Backslash has to be doubled, or a path holding a backslash followed by "t" would read the same
  // as one holding a tab. Other control characters pass through unchanged.
  EachCodePoint(text, [&](uint32_t cp, const char* bytes, size_t length) {
    if (bytes == nullptr)
      out += kReplacement;
    else if (cp == '\t')
      out += "\\t";
    else if (cp == '\n')
      out += "\\n";
    else if (cp == '\r')
      out += "\\r";
    else if (cp == '\\')
      out += "\\\\";
    else
      out.append(bytes, length);
  });
  return out;
}

std::string ToJson(const PageResult& p, bool pretty) {
  // The page structure has its own schema and builder; what follows covers classic and region
  // analysis.
  if (p.analysis == Analysis::Structure) return StructureJson(p, pretty);
  const char* nl = pretty ? "\n  " : "";
  std::string s = "{";
  s += nl;
  s += "\"schema\":\"inklayout/1\",";
  s += nl;
  s += "\"image\":" + JsonString(p.image) + ",\"page\":" + Num(int64_t{p.pageIndex} + 1) +
       ",\"width\":" + Num(int64_t{p.width}) + ",\"height\":" + Num(int64_t{p.height}) +
       ",\"mode\":" + Num(int64_t{p.mode}) + ",\"code\":" + Num(int64_t{p.code}) +
       ",\"found\":" + Num(int64_t{p.found}) + ",";
  s += nl;
  s += ScaleJson(p.scale);
  s += nl;
  // Both analyses fill `blocks`. For a region its entries are lines, so the key changes and "tall"
  // is left out.
  s += p.analysis == Analysis::Region ? "\"lines\":[" : "\"blocks\":[";
  for (size_t i = 0; i < p.blocks.size(); ++i) {
    const Block& b = p.blocks[i];
    if (i > 0) s += ",";
    if (pretty) s += "\n    ";
    s += "{\"left\":" + Num(int64_t{b.left}) + ",\"top\":" + Num(int64_t{b.top}) +
         ",\"right\":" + Num(int64_t{b.right}) + ",\"bottom\":" + Num(int64_t{b.bottom});
    if (p.analysis != Analysis::Region) s += std::string(",\"tall\":") + (b.tall ? "1" : "0");
    s += "}";
  }
  // No comma follows the bracket, because for a classic page this is the last member. The region
  // branch writes its own comma before the profiles.
  s += pretty && !p.blocks.empty() ? "\n  ]" : "]";
  if (p.analysis == Analysis::Region) {
    auto list = [](const std::vector<float>& v) {
      std::string out = "[";
      for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + FloatText(v[i]);
      return out + "]";
    };
    s += ",";
    s += nl;
    s += "\"rowProfile\":" + list(p.rowProfile) + ",";
    s += nl;
    s += "\"columnProfile\":" + list(p.columnProfile) + ",";
    s += nl;
    s += "\"rowPeaks\":[";
    for (size_t i = 0; i < p.rowPeaks.size(); ++i) s += (i ? "," : "") + Num(int64_t{p.rowPeaks[i]});
    s += "]";
  }
  s += pretty ? "\n}" : "}";
  return s;
}

std::string ToTsv(const std::vector<PageResult>& pages) { return Render(Format::Tsv, pages); }
// The braces build a vector of one element, which copies the page.
std::string ToPageXml(const PageResult& page) { return Render(Format::Page, {page}); }
std::string ToHocr(const std::vector<PageResult>& pages) { return Render(Format::Hocr, pages); }
std::string ToAlto(const std::vector<PageResult>& pages) { return Render(Format::Alto, pages); }

DocumentHead HeadOf(const std::vector<PageResult>& pages) {
  DocumentHead head;
  // Without pages the defaults stand: no source and no structure, so a TSV document gets the block
  // header.
  if (pages.empty()) return head;
  head.structure = pages[0].analysis == Analysis::Structure;
  // The first page's path stands only if every other page has the same one. Once cleared it stays
  // empty, since nothing below sets it again.
  head.source = pages[0].image;
  for (const PageResult& p : pages)
    if (p.image != head.source) head.source.clear();
  return head;
}

std::string Render(Format format, const std::vector<PageResult>& pages) {
  // JSON is one object for exactly one page and an array otherwise.
  const bool several = pages.size() != 1;
  // Begin and end must get the same `several`, or the JSON brackets would not pair up. With no
  // pages it is true, and the JSON result is "[", a line feed, "]" and a line feed.
  std::string s = DocumentBegin(format, several, HeadOf(pages));
  for (size_t i = 0; i < pages.size(); ++i) s += DocumentPage(format, pages[i], i, several);
  return s + DocumentEnd(format, several);
}

std::string DocumentBegin(Format format, bool several, const DocumentHead& head) {
  switch (format) {
    case Format::Json:
      return several ? "[" : "";
    case Format::Jsonl:
    case Format::Page:
      // JSON lines has no frame, and a PAGE document is written whole, closing tags included, by
      // DocumentPage.
      return "";
    case Format::Tsv:
      return TsvHeader(head.structure);
    case Format::Hocr:
      // INKLAYOUT_VERSION_STRING is joined to its neighbours as adjacent literals, so it must
      // remain a macro that expands to a string literal.
      return std::string(
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                 "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                 "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n <head>\n"
                 "  <title>inklayout</title>\n"
                 "  <meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
                 "  <meta name=\"ocr-system\" content=\"inklayout " INKLAYOUT_VERSION_STRING
                 "\"/>\n"
                 "  <meta name=\"ocr-capabilities\" content=\"") +
             (head.structure ? "ocr_page ocr_carea ocr_par ocr_line ocr_photo ocr_separator ocr_noise"
                             : "ocr_page ocr_carea") +
             "\"/>\n </head>\n <body>\n";
    case Format::Alto: {
      std::string s =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<alto xmlns=\"http://www.loc.gov/standards/alto/ns-v4#\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xsi:schemaLocation=\"http://www.loc.gov/standards/alto/ns-v4# http://www.loc.gov/alto/v4/alto-4-2.xsd\">\n"
          "  <Description>\n    <MeasurementUnit>pixel</MeasurementUnit>\n";
      // With pages from several files the source is empty and the whole element is dropped, since
      // it could name just one of them. Otherwise the directory part is cut off before escaping.
      if (!head.source.empty())
        s += "    <sourceImageInformation>\n      <fileName>" + XmlEscape(BaseName(head.source)) +
             "</fileName>\n    </sourceImageInformation>\n";
      s +=
          "    <Processing ID=\"layout\">\n      <processingSoftware>\n        <softwareName>inklayout</softwareName>\n"
          "        <softwareVersion>" INKLAYOUT_VERSION_STRING
          "</softwareVersion>\n      </processingSoftware>\n"
          "    </Processing>\n  </Description>\n";
      // The tags that blocks refer to: tall blocks, or the kinds of non-text blocks.
      s += head.structure ? "  <Tags>\n    <LayoutTag ID=\"separator\" LABEL=\"separator\"/>\n"
                            "    <LayoutTag ID=\"noise\" LABEL=\"noise\"/>\n  </Tags>\n"
                          : "  <Tags>\n    <LayoutTag ID=\"tall\" LABEL=\"tall\" "
                            "DESCRIPTION=\"more than twice as high as wide\"/>\n  </Tags>\n";
      return s + "  <Layout>\n";
    }
  }
  return "";
}

std::string DocumentPage(Format format, const PageResult& page, size_t index, bool several) {
  switch (format) {
    case Format::Json:
      // The separator goes in front of each page but the first, so no page needs to know whether
      // it is the last. `index` must therefore count the pages written: if the first one written
      // had index 1, the array would open with a comma.
      if (several) return (index > 0 ? ",\n" : "\n") + ToJson(page, true);
      return ToJson(page, true) + "\n";
    case Format::Jsonl:
      return ToJson(page, false) + "\n";
    case Format::Tsv:
      return TsvRows(page);
    case Format::Hocr:
      return HocrPage(page, index);
    case Format::Alto:
      return AltoPage(page, index);
    case Format::Page: {
      // A PAGE document holds one page: later pages have no place in it.
      if (index > 0) return "";
      // Read once, so that Created and LastChange are equal even if the second turns over in
      // between.
      const std::string now = Timestamp();
      std::string s =
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<PcGts xmlns=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15\" "
          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
          "xsi:schemaLocation=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15 "
          "http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15/pagecontent.xsd\">\n"
          "  <Metadata>\n    <Creator>inklayout " INKLAYOUT_VERSION_STRING "</Creator>\n    <Created>" +
          now + "</Created>\n    <LastChange>" + now + "</LastChange>\n  </Metadata>\n";
      s += "  <Page imageFilename=\"" + XmlEscape(page.image) + "\" imageWidth=\"" + Num(int64_t{page.width}) +
           "\" imageHeight=\"" + Num(int64_t{page.height}) + "\">\n";
      s += page.analysis == Analysis::Structure ? PageXmlStructure(page) : PageXmlClassic(page);
      return s + "  </Page>\n</PcGts>\n";
    }
  }
  return "";
}

std::string DocumentEnd(Format format, bool several) {
  switch (format) {
    case Format::Json:
      // A single JSON object already got its line feed from DocumentPage. The array's last page
      // did not, so the line break before the bracket comes from here.
      return several ? "\n]\n" : "";
    case Format::Hocr:
      return " </body>\n</html>\n";
    case Format::Alto:
      return "  </Layout>\n</alto>\n";
    default:
      return "";
  }
}

}  // namespace inklayout_tool
