// Writing analysis results in the formats that OCR and archive pipelines read: JSON, JSON
// lines, PAGE-XML 2019, hOCR, ALTO v4 and TSV.
//
// Every document is valid whatever the file name: bytes that are not UTF-8 become U+FFFD,
// characters a format cannot hold are escaped or replaced (see the escaping functions).
// Pages are numbered from 1 in every format; `PageResult::pageIndex` is 0-based.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inklayout/inklayout.h"

namespace inklayout_tool {

struct Block {
  int32_t left, top, right, bottom;  // right and bottom exclusive, as the library reports them
  bool tall;
};

struct ScaleInfo {
  double factor = 1.0;  // analysed size / original size
  std::string reason;   // why this factor was chosen
};

// The page structure: regions of a kind, text regions with their lines.
enum class RegionKind { Text, Figure, Separator, Noise };

struct Rect {
  int32_t left, top, right, bottom;  // right and bottom exclusive
};

struct TextLine {
  Rect box;
  int32_t height = 0;  // text height in page pixels (x-height and ascenders)
};

struct Region {
  RegionKind kind = RegionKind::Text;
  Rect box;
  int32_t order = -1;           // position in the reading order from 0; -1 for non-text
  std::vector<TextLine> lines;  // in reading order; text regions only
};

// Which analysis a page had, and so which of a result's fields it filled.
enum class Analysis {
  Classic,    // `blocks`: the classic text blocks (in `mode`)
  Region,     // `blocks`: the lines of the page as one region, with its profiles and row peaks
  Structure,  // `regions`: the page structure (`blocks` is empty)
};

struct PageResult {
  Analysis analysis = Analysis::Classic;
  std::string image;  // path as given
  int pageIndex = 0;  // 0-based page of a multi-page file
  int32_t width = 0, height = 0;
  int32_t mode = 0;
  int32_t code = 0;   // the library's return code
  int32_t found = 0;  // blocks found (may exceed the blocks returned)
  std::vector<Block> blocks;
  ScaleInfo scale;
  // Region analysis only.
  std::vector<float> rowProfile, columnProfile;
  std::vector<int32_t> rowPeaks;
  // Page structure only.
  std::vector<Region> regions;  // text regions first, in reading order; non-text after
};

enum class Format { Json, Jsonl, Page, Hocr, Alto, Tsv };

bool ParseFormat(const std::string& name, Format& format);
const char* FileExtension(Format format);
// Whether one document of the format may hold the pages of several files. PAGE holds one page
// and ALTO describes one source file (its pages numbered within it): callers refuse several
// files into one such document before any work, and write one document per file instead.
bool HoldsSeveralFiles(Format format);

// Text for XML attribute values and character data: markup characters as entities, tab, line
// feed and carriage return as character references (so attribute values keep them), every
// other character that XML 1.0 forbids and every byte that is not UTF-8 as U+FFFD.
std::string XmlEscape(const std::string& text);
// A JSON string literal: quote and backslash escaped, control characters as \u00XX, bytes
// that are not UTF-8 as \ufffd.
std::string JsonString(const std::string& text);
// A TSV field: tab, line feed, carriage return and backslash as \t \n \r \\, bytes that are
// not UTF-8 as U+FFFD.
std::string TsvField(const std::string& text);
// The JSON name of a region kind ("text", "figure", "separator", "noise").
const char* KindName(RegionKind kind);

std::string ToJson(const PageResult& page, bool pretty);
std::string ToTsv(const std::vector<PageResult>& pages);
std::string ToPageXml(const PageResult& page);
std::string ToHocr(const std::vector<PageResult>& pages);
std::string ToAlto(const std::vector<PageResult>& pages);

// The whole document of a format for these pages (JSON: an object for one page, an array for
// any other number; JSON lines: one object per line; PAGE: the first page only).
std::string Render(Format format, const std::vector<PageResult>& pages);

// What the head of a document says before any page is known.
struct DocumentHead {
  std::string source;      // ALTO: the one file the pages come from ("" names none)
  bool structure = false;  // the pages carry the page structure (TSV columns, hOCR capabilities)
};

// The same document written as it goes: Begin once, Page for each page in order (index from 0),
// End once. `several` says whether the inputs named could give more than one page (JSON is then
// an array whatever the number of pages that succeed, `[]` for none; otherwise one object).
// Concatenated, the pieces equal Render of the same pages with the head Render would choose.
std::string DocumentBegin(Format format, bool several, const DocumentHead& head = DocumentHead());
std::string DocumentPage(Format format, const PageResult& page, size_t index, bool several);
std::string DocumentEnd(Format format, bool several);
// The head Render uses: the pages' one file (none when they come from several), and whether
// the first page carries the structure.
DocumentHead HeadOf(const std::vector<PageResult>& pages);

}  // namespace inklayout_tool
