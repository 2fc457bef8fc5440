// Writing analysis results in the formats that OCR and archive pipelines read: JSON, JSON
// lines, PAGE-XML 2019, hOCR, ALTO v4 and TSV.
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

struct PageResult {
  std::string image;  // path as given
  int pageIndex = 0;  // 0-based page of a multi-page file
  int32_t width = 0, height = 0;
  int32_t mode = 0;
  int32_t code = 0;   // the library's return code
  int32_t found = 0;  // blocks found (may exceed the blocks returned)
  std::vector<Block> blocks;
  ScaleInfo scale;
  // Region analysis only.
  bool region = false;
  std::vector<float> rowProfile, columnProfile;
  std::vector<int32_t> rowPeaks;
};

enum class Format { Json, Jsonl, Page, Hocr, Alto, Tsv };

bool ParseFormat(const std::string& name, Format& format);
const char* FileExtension(Format format);

// Escapes text for XML attribute values and character data.
std::string XmlEscape(const std::string& text);
std::string JsonString(const std::string& text);

std::string ToJson(const PageResult& page, bool pretty);
std::string ToTsv(const std::vector<PageResult>& pages);
std::string ToPageXml(const PageResult& page);
std::string ToHocr(const std::vector<PageResult>& pages);
std::string ToAlto(const std::vector<PageResult>& pages);

// The whole document of a format for these pages (JSON: an object for one page, an array for
// several; JSON lines: one object per line).
std::string Render(Format format, const std::vector<PageResult>& pages);

// The same document written as it goes: Begin once, Page for each page in order (index from 0),
// End once. `several` says whether the inputs named could give more than one page (JSON is then
// an array whatever the number of pages that succeed). Concatenated, the pieces are one document.
std::string DocumentBegin(Format format, bool several);
std::string DocumentPage(Format format, const PageResult& page, size_t index, bool several);
std::string DocumentEnd(Format format, bool several);

}  // namespace inklayout_tool
