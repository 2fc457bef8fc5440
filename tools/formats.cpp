#include "formats.h"

#include <cstdio>
#include <ctime>

namespace inklayout_tool {
namespace {

std::string Num(int64_t v) { return std::to_string(v); }

// Shortest text that reads back as the same float.
std::string FloatText(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ParseFormat(const std::string& name, Format& format) {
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

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters are not allowed in XML 1.0 at all.
        if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r')
          out += '?';
        else
          out += static_cast<char>(ch);
    }
  }
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", ch);
      out += escaped;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

std::string ToJson(const PageResult& p, bool pretty) {
  const char* nl = pretty ? "\n  " : "";
  std::string s = "{";
  s += nl;
  s += "\"schema\":\"inklayout/1\",";
  s += nl;
  s += "\"image\":" + JsonString(p.image) + ",\"page\":" + Num(p.pageIndex) + ",\"width\":" + Num(p.width) +
       ",\"height\":" + Num(p.height) + ",\"mode\":" + Num(p.mode) + ",\"code\":" + Num(p.code) +
       ",\"found\":" + Num(p.found) + ",";
  s += nl;
  char factor[32];
  std::snprintf(factor, sizeof factor, "%.6g", p.scale.factor);
  s += "\"scale\":{\"factor\":" + std::string(factor) + ",\"reason\":" + JsonString(p.scale.reason) + "},";
  s += nl;
  s += p.region ? "\"lines\":[" : "\"blocks\":[";
  for (size_t i = 0; i < p.blocks.size(); ++i) {
    const Block& b = p.blocks[i];
    if (i > 0) s += ",";
    if (pretty) s += "\n    ";
    s += "{\"left\":" + Num(b.left) + ",\"top\":" + Num(b.top) + ",\"right\":" + Num(b.right) +
         ",\"bottom\":" + Num(b.bottom);
    if (!p.region) s += std::string(",\"tall\":") + (b.tall ? "1" : "0");
    s += "}";
  }
  s += pretty && !p.blocks.empty() ? "\n  ]" : "]";
  if (p.region) {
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
    for (size_t i = 0; i < p.rowPeaks.size(); ++i) s += (i ? "," : "") + Num(p.rowPeaks[i]);
    s += "]";
  }
  s += pretty ? "\n}" : "}";
  return s;
}

std::string ToTsv(const std::vector<PageResult>& pages) {
  std::string s = "image\tpage\tblock\tleft\ttop\tright\tbottom\ttall\n";
  for (const PageResult& p : pages) {
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      const Block& b = p.blocks[i];
      s += p.image + "\t" + Num(p.pageIndex) + "\t" + Num(static_cast<int64_t>(i)) + "\t" + Num(b.left) + "\t" +
           Num(b.top) + "\t" + Num(b.right) + "\t" + Num(b.bottom) + "\t" + (b.tall ? "1" : "0") + "\n";
    }
  }
  return s;
}

std::string ToPageXml(const PageResult& p) {
  const std::string now = Timestamp();
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<PcGts xmlns=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15 "
      "http://schema.primaresearch.org/PAGE/gts/pagecontent/2019-07-15/pagecontent.xsd\">\n"
      "  <Metadata>\n    <Creator>inklayout " INKLAYOUT_VERSION_STRING "</Creator>\n    <Created>" +
      now + "</Created>\n    <LastChange>" + now + "</LastChange>\n  </Metadata>\n";
  s += "  <Page imageFilename=\"" + XmlEscape(p.image) + "\" imageWidth=\"" + Num(p.width) + "\" imageHeight=\"" +
       Num(p.height) + "\">\n";
  for (size_t i = 0; i < p.blocks.size(); ++i) {
    const Block& b = p.blocks[i];
    // PAGE points are pixel positions: the last column and row are right - 1 and bottom - 1.
    const std::string l = Num(b.left), t = Num(b.top), r = Num(b.right - 1), bo = Num(b.bottom - 1);
    s += "    <TextRegion id=\"r" + Num(static_cast<int64_t>(i)) + "\">\n      <Coords points=\"" + l + "," + t + " " +
         r + "," + t + " " + r + "," + bo + " " + l + "," + bo + "\"/>\n    </TextRegion>\n";
  }
  s += "  </Page>\n</PcGts>\n";
  return s;
}

std::string ToHocr(const std::vector<PageResult>& pages) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n <head>\n  <title>inklayout</title>\n"
      "  <meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
      "  <meta name=\"ocr-system\" content=\"inklayout " INKLAYOUT_VERSION_STRING
      "\"/>\n"
      "  <meta name=\"ocr-capabilities\" content=\"ocr_page ocr_carea\"/>\n </head>\n <body>\n";
  for (size_t n = 0; n < pages.size(); ++n) {
    const PageResult& p = pages[n];
    const std::string id = Num(static_cast<int64_t>(n + 1));
    // hOCR boxes are x0 y0 x1 y1 with the far corner exclusive, as the library reports them.
    s += "  <div class=\"ocr_page\" id=\"page_" + id + "\" title=\"" +
         XmlEscape("image \"" + p.image + "\"; bbox 0 0 " + Num(p.width) + " " + Num(p.height) + "; ppageno " +
                   Num(p.pageIndex)) +
         "\">\n";
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      const Block& b = p.blocks[i];
      s += "   <div class=\"ocr_carea\" id=\"block_" + id + "_" + Num(static_cast<int64_t>(i + 1)) +
           "\" title=\"bbox " + Num(b.left) + " " + Num(b.top) + " " + Num(b.right) + " " + Num(b.bottom) +
           "\"></div>\n";
    }
    s += "  </div>\n";
  }
  s += " </body>\n</html>\n";
  return s;
}

std::string ToAlto(const std::vector<PageResult>& pages) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<alto xmlns=\"http://www.loc.gov/standards/alto/ns-v4#\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://www.loc.gov/standards/alto/ns-v4# http://www.loc.gov/alto/v4/alto-4-2.xsd\">\n"
      "  <Description>\n    <MeasurementUnit>pixel</MeasurementUnit>\n    <sourceImageInformation>\n"
      "      <fileName>" +
      XmlEscape(pages.empty() ? std::string() : BaseName(pages[0].image)) +
      "</fileName>\n    </sourceImageInformation>\n"
      "    <Processing ID=\"layout\">\n      <processingSoftware>\n        <softwareName>inklayout</softwareName>\n"
      "        <softwareVersion>" INKLAYOUT_VERSION_STRING
      "</softwareVersion>\n      </processingSoftware>\n"
      "    </Processing>\n  </Description>\n  <Layout>\n";
  for (size_t n = 0; n < pages.size(); ++n) {
    const PageResult& p = pages[n];
    const std::string id = Num(static_cast<int64_t>(n + 1));
    s += "    <Page ID=\"page_" + id + "\" PHYSICAL_IMG_NR=\"" + id + "\" WIDTH=\"" + Num(p.width) + "\" HEIGHT=\"" +
         Num(p.height) + "\">\n      <PrintSpace HPOS=\"0\" VPOS=\"0\" WIDTH=\"" + Num(p.width) + "\" HEIGHT=\"" +
         Num(p.height) + "\">\n";
    for (size_t i = 0; i < p.blocks.size(); ++i) {
      const Block& b = p.blocks[i];
      // ALTO gives position and size; the size of an exclusive box is right - left.
      s += "        <TextBlock ID=\"block_" + id + "_" + Num(static_cast<int64_t>(i + 1)) + "\" HPOS=\"" + Num(b.left) +
           "\" VPOS=\"" + Num(b.top) + "\" WIDTH=\"" + Num(b.right - b.left) + "\" HEIGHT=\"" + Num(b.bottom - b.top) +
           "\"/>\n";
    }
    s += "      </PrintSpace>\n    </Page>\n";
  }
  s += "  </Layout>\n</alto>\n";
  return s;
}

std::string Render(Format format, const std::vector<PageResult>& pages) {
  switch (format) {
    case Format::Json: {
      if (pages.size() == 1) return ToJson(pages[0], true) + "\n";
      std::string s = "[";
      for (size_t i = 0; i < pages.size(); ++i) s += (i ? ",\n" : "\n") + ToJson(pages[i], true);
      return s + "\n]\n";
    }
    case Format::Jsonl: {
      std::string s;
      for (const PageResult& p : pages) s += ToJson(p, false) + "\n";
      return s;
    }
    case Format::Page:
      return pages.empty() ? std::string() : ToPageXml(pages[0]);
    case Format::Hocr:
      return ToHocr(pages);
    case Format::Alto:
      return ToAlto(pages);
    case Format::Tsv:
      return ToTsv(pages);
  }
  return std::string();
}

std::string DocumentBegin(Format format, bool several) { return format == Format::Json && several ? "[\n" : ""; }

std::string DocumentPage(Format format, const PageResult& page, size_t index, bool several) {
  if (format == Format::Json && several) return (index > 0 ? ",\n" : "") + ToJson(page, true);
  return Render(format, {page});
}

std::string DocumentEnd(Format format, bool several) { return format == Format::Json && several ? "\n]\n" : ""; }

}  // namespace inklayout_tool
