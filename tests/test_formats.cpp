// The output documents: valid whatever the file name, pages numbered alike in every format,
// streamed pieces equal to the whole document, and the page structure in every format. Well-
// formedness is checked by xmllint and Python's json, structure by small Python checks; each
// test writes only inside its own temporary directory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <leptonica/allheaders.h>

#include <iterator>

#include "formats.h"
#include "image_io.h"
#include "overlay.h"

using namespace inklayout_tool;

namespace {

// Owns one fresh directory for the life of the object and removes it with all its contents at the
// end. Pass it by reference, as the helpers below do: a copy would hold the same path, and the
// first of the two to be destroyed would remove the directory under the other.
class TempDir {
 public:
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X in place, so the
  // pattern is copied into a writable buffer with its own terminating zero.
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/inklayout-formats-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // When the directory cannot be made, path_ stays empty; tests can check Path() for that, and
    // the destructor relies on it.
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ~TempDir() {
    // The test for an empty path keeps a failed construction from running rm -rf on nothing.
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& Path() const { return path_; }
  // Returns the full path, ready to be put into a command. The temporary stream is destroyed at
  // the end of its statement, so the text is flushed and the file closed before another process
  // opens it. A file of the same name is overwritten.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string file = path_ + "/" + name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

 private:
  std::string path_;
};

// Runs a command; its standard output, and whether it exited with 0.
bool RunCommand(const std::string& command, std::string& output) {
  // Cleared first, so one string can serve several commands in a row without old text spoiling a
  // comparison.
  output.clear();
  // Standard error is joined to the output, so a tool's complaint appears in the failure message,
  // and a stray warning breaks an exact comparison. In a list such as "cat a; ls b" the
  // redirection applies to the last command alone.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // pclose gives the wait status, which is 0 just for a normal exit with code 0; a signal, a
  // missing program or an error of pclose itself all count as failure.
  return pclose(pipe) == 0;
}

// Checks well-formedness, not validity against a schema; xmllint's messages end up in why. Each
// call overwrites doc.xml in the directory.
bool WellFormedXml(const TempDir& dir, const std::string& text, std::string& why) {
  return RunCommand("xmllint --noout '" + dir.Write("doc.xml", text) + "'", why);
}

// Runs a Python program on a document (sys.argv[1]); it prints what the test compares.
std::string Python(const TempDir& dir, const std::string& program, const std::string& document) {
  // Both files have fixed names, so each call replaces those of the call before. The exit status
  // is not looked at: a script that fails returns its traceback as text, which then differs from
  // what the test expects.
  const std::string script = dir.Write("check.py", program), file = dir.Write("doc", document);
  std::string out;
  RunCommand("python3 '" + script + "' '" + file + "'", out);
  return out;
}

// A page with plain blocks, the first not tall and the second tall. Right and bottom are
// exclusive, so block 0 is 40 - 10 = 30 wide and 25 - 5 = 20 high. Tests below spell out these
// numbers in expected strings and pixel positions, so change them together.
PageResult ClassicPage(const std::string& image, int pageIndex) {
  PageResult p;
  p.image = image;
  p.pageIndex = pageIndex;
  p.width = 100;
  p.height = 50;
  p.found = 2;
  p.blocks = {Block{10, 5, 40, 25, false}, Block{50, 2, 60, 48, true}};
  return p;
}

// Two text regions (two lines, one line), a figure, a separator and noise.
PageResult StructurePage(const std::string& image, int pageIndex) {
  // These boxes are repeated as literals in kStructureChecks and in the overlay test, so a change
  // here has to be carried over to both.
  PageResult p;
  p.image = image;
  p.pageIndex = pageIndex;
  p.width = 200;
  p.height = 100;
  p.analysis = Analysis::Structure;
  p.scale.reason = "text height 20 px";
  // The third field is the place in the reading order, -1 for regions that are not text. The two
  // text regions must stay in front, since a later test removes them by position. The number after
  // each line's box is its own text height (9), not the height of the box (22 - 10 = 12).
  p.regions = {
      Region{RegionKind::Text,
             Rect{10, 10, 90, 40},
             0,
             {TextLine{Rect{10, 10, 90, 22}, 9}, TextLine{Rect{10, 28, 80, 40}, 9}}},
      Region{RegionKind::Text, Rect{110, 10, 190, 22}, 1, {TextLine{Rect{110, 10, 190, 22}, 10}}},
      Region{RegionKind::Figure, Rect{10, 50, 90, 95}, -1, {}},
      Region{RegionKind::Separator, Rect{100, 5, 102, 95}, -1, {}},
      Region{RegionKind::Noise, Rect{195, 97, 198, 99}, -1, {}},
  };
  return p;
}

// Kept by hand: a new format is covered by the streaming test once it is added here.
const std::vector<Format> kAllFormats = {Format::Json, Format::Jsonl, Format::Page,
                                         Format::Hocr, Format::Alto,  Format::Tsv};

// Serves as file name suffix and as label in failure messages. The switch has no default, so a
// compiler that warns about unhandled enumerators can point at a format left out.
const char* Name(Format f) {
  switch (f) {
    case Format::Json:
      return "json";
    case Format::Jsonl:
      return "jsonl";
    case Format::Page:
      return "page";
    case Format::Hocr:
      return "hocr";
    case Format::Alto:
      return "alto";
    case Format::Tsv:
      return "tsv";
  }
  // Reached just for a value that is none of the enumerators listed above.
  return "?";
}

// Reads every JSON value of a document strictly as UTF-8 and prints each page's image name.
const char kJsonImages[] = R"(import json, sys
for name in sys.argv[1:]:
    text = open(name, 'rb').read().decode('utf-8')
    values = [json.loads(l) for l in text.splitlines()] if name.endswith('l') else [json.loads(text)]
    for v in values:
        for page in (v if isinstance(v, list) else [v]):
            print(ascii(page['image']))
)";

// Reads a TSV strictly as UTF-8: every row has as many fields as the header; prints the images.
const char kTsvImages[] = R"(import re, sys
for name in sys.argv[1:]:
    rows = open(name, 'rb').read().decode('utf-8').split('\n')
    assert rows[-1] == ''
    width = len(rows[0].split('\t'))
    for row in rows[1:2]:
        assert len(row.split('\t')) == width, row
        field = row.split('\t')[0]
        print(ascii(re.sub(r'\\(.)', lambda m: {'t': '\t', 'n': '\n', 'r': '\r', '\\': '\\'}[m.group(1)], field)))
)";

}  // namespace

// Runs one text through the three escapers and compares each result with its own column, because
// the formats differ in what they can carry.
TEST(Formats, EscapingTable) {
  struct Case {
    std::string text, xml, json, tsv;
  };
  // U+FFFD, the replacement character, as its three UTF-8 bytes.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;", "\"a&b<c>\\\"d'\"", "a&b<c>\"d'"},
      {"a\tb\nc\rd\\e", "a&#9;b&#10;c&#13;d\\e", "\"a\\u0009b\\u000ac\\u000dd\\\\e\"", "a\\tb\\nc\\rd\\\\e"},
      {"x\x01y\x1f", "x" + fffd + "y" + fffd, "\"x\\u0001y\\u001f\"", "x\x01y\x1f"},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x93\x84", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x93\x84",
       "\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x93\x84\"", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x93\x84"},
      {"\xFF", fffd, "\"\\ufffd\"", fffd},                                                    // never UTF-8
      {"\xC0\xAF", fffd + fffd, "\"\\ufffd\\ufffd\"", fffd + fffd},                           // overlong '/'
      {"\xED\xA0\x80", fffd + fffd + fffd, "\"\\ufffd\\ufffd\\ufffd\"", fffd + fffd + fffd},  // surrogate
      {"\xE2\x82", fffd + fffd, "\"\\ufffd\\ufffd\"", fffd + fffd},                           // cut short at the end
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "\"\\ufffd\\ufffd\\ufffd\\ufffd\"",
       fffd + fffd + fffd + fffd},                                 // past U+10FFFF
      {"\xEF\xBF\xBF", fffd, "\"\xEF\xBF\xBF\"", "\xEF\xBF\xBF"},  // U+FFFF: not an XML character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlEscape(c.text), c.xml) << c.text;
    EXPECT_EQ(JsonString(c.text), c.json) << c.text;
    EXPECT_EQ(TsvField(c.text), c.tsv) << c.text;
  }
}

// Takes odd image names through real parsers and back, so the escaping is judged by what a reader
// receives instead of by the text written.
TEST(Formats, InvalidDocumentsFromOddFileNames) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  // Each name with what a reader of the document gets back (Python's ascii() of it).
  const std::vector<std::pair<std::string, std::string>> names = {
      {"scan\xFF\xFE.png", "'scan\\ufffd\\ufffd.png'"},
      {"tab\there\nnew.png", "'tab\\there\\nnew.png'"},
      {"bell\x07.png", "'bell\\x07.png'"},
      {"a\"b\\c.png", "'a\"b\\\\c.png'"},
      {"caf\xC3\xA9.png", "'caf\\xe9.png'"},
  };
  // Every document into a file of its own; one reader per kind of file checks them all.
  std::string xmlFiles, jsonFiles, tsvFiles, expectedJson, expectedTsv;
  // Numbers the file stems: five names times two page kinds give stems 0 to 9, so no document
  // overwrites another.
  int n = 0;
  for (const auto& [name, readBack] : names) {
    for (bool structure : {false, true}) {
      const PageResult page = structure ? StructurePage(name, 0) : ClassicPage(name, 0);
      const std::string stem = std::to_string(n++);
      for (Format f : {Format::Page, Format::Hocr, Format::Alto})
        xmlFiles += " '" + dir.Write(stem + "." + Name(f) + ".xml", Render(f, {page})) + "'";
      // Two pages make the JSON document an array and the JSONL document two lines, so the reader
      // meets both layouts.
      jsonFiles += " '" + dir.Write(stem + ".json", Render(Format::Json, {page, page})) + "'";
      jsonFiles += " '" + dir.Write(stem + ".jsonl", Render(Format::Jsonl, {page, page})) + "'";
      tsvFiles += " '" + dir.Write(stem + ".tsv", Render(Format::Tsv, {page})) + "'";
      // Four lines for each round: two pages from the .json file, then two from the .jsonl file,
      // in the order in which the files were added to the command.
      expectedJson += readBack + "\n" + readBack + "\n" + readBack + "\n" + readBack + "\n";
      // One line for each file, although the page has several rows, because kTsvImages looks at
      // the first data row alone.
      expectedTsv += readBack + "\n";
    }
  }
  std::string out;
  // All files go to one xmllint process, which fails if one of them is malformed; its output names
  // the file.
  EXPECT_TRUE(RunCommand("xmllint --noout" + xmlFiles, out)) << out;
  const std::string json = dir.Write("read_json.py", kJsonImages), tsv = dir.Write("read_tsv.py", kTsvImages);
  EXPECT_TRUE(RunCommand("python3 '" + json + "'" + jsonFiles, out)) << out;
  EXPECT_EQ(out, expectedJson);
  EXPECT_TRUE(RunCommand("python3 '" + tsv + "'" + tsvFiles, out)) << out;
  EXPECT_EQ(out, expectedTsv);
  // Tab and line feed survive in an XML attribute (references, not raw characters).
  const PageResult tab = ClassicPage("tab\there\nnew.png", 0);
  // An XML parser turns a raw tab or line feed inside an attribute into a space, so getting the
  // name back unchanged proves that references were written. Matching by local-name() avoids
  // having to declare the PAGE namespace.
  RunCommand("xmllint --xpath 'string(//*[local-name()=\"Page\"]/@imageFilename)' '" +
                 dir.Write("tab.xml", Render(Format::Page, {tab})) + "'",
             out);
  // xmllint ends the printed string with a line feed of its own.
  EXPECT_EQ(out, tab.image + "\n");
}

// pageIndex counts from 0 and the documents count from 1, so index 1 has to appear as page 2.
TEST(Formats, PagesNumberedFromOneEverywhere) {
  // Pages 1 and 2 of one TIFF, written into one document and one document per page.
  const std::vector<PageResult> pages = {ClassicPage("scan.tif", 0), ClassicPage("scan.tif", 1)};
  struct Case {
    Format format;
    std::string first, second;
  };
  // Each search text includes the character after the number, so that 1 cannot match the start of
  // 10. In the TSV rows the 0 after the page number is the index of the block.
  const std::vector<Case> cases = {
      {Format::Json, "\"page\":1,", "\"page\":2,"},
      {Format::Jsonl, "\"page\":1,", "\"page\":2,"},
      {Format::Tsv, "scan.tif\t1\t0\t", "scan.tif\t2\t0\t"},
      {Format::Hocr, "ppageno 1\"", "ppageno 2\""},
      {Format::Alto, "PHYSICAL_IMG_NR=\"1\"", "PHYSICAL_IMG_NR=\"2\""},
  };
  for (const Case& c : cases) {
    const std::string both = Render(c.format, pages);
    EXPECT_NE(both.find(c.first), std::string::npos) << Name(c.format) << "\n" << both;
    EXPECT_NE(both.find(c.second), std::string::npos) << Name(c.format) << "\n" << both;
    // One document per page keeps the page's own number.
    EXPECT_NE(Render(c.format, {pages[1]}).find(c.second), std::string::npos) << Name(c.format);
    // Page 2 stands first in this document, so numbering by position instead of by pageIndex would
    // show up here as a 1.
    EXPECT_EQ(Render(c.format, {pages[1]}).find(c.first), std::string::npos) << Name(c.format);
  }
  PageResult structure = StructurePage("scan.tif", 1);
  EXPECT_NE(Render(Format::Json, {structure}).find("\"page\":2,"), std::string::npos);
  EXPECT_NE(Render(Format::Tsv, {structure}).find("scan.tif\t2\t0\ttext\t0\t0\t"), std::string::npos);
}

TEST(Formats, AltoNamesOnlyTheFileItDescribes) {
  // Both pages come from one file, so it can be named, and the directory part is dropped from the
  // name.
  const std::string one = Render(Format::Alto, {ClassicPage("dir/a.tif", 0), ClassicPage("dir/a.tif", 1)});
  EXPECT_NE(one.find("<fileName>a.tif</fileName>"), std::string::npos);
  // Pages of two files: naming the first alone would be false, so no file is named.
  const std::string two = Render(Format::Alto, {ClassicPage("a.png", 0), ClassicPage("b.png", 0)});
  EXPECT_EQ(two.find("<fileName>"), std::string::npos) << two;
  EXPECT_EQ(two.find("a.png"), std::string::npos);
  // Tells which formats can describe pages of different image files in one document: hOCR can,
  // ALTO and PAGE cannot.
  EXPECT_FALSE(HoldsSeveralFiles(Format::Alto));
  EXPECT_FALSE(HoldsSeveralFiles(Format::Page));
  EXPECT_TRUE(HoldsSeveralFiles(Format::Hocr));
  // Page ids stay unique within the document.
  EXPECT_NE(two.find("ID=\"page_1\""), std::string::npos);
  // Both pages have pageIndex 0, so ids built from the page's own number would collide; the second
  // id has to come from the place in the document.
  EXPECT_NE(two.find("ID=\"page_2\""), std::string::npos);
}

// Looks for both the marked and the unmarked form, so a writer that flags all blocks or none
// fails.
TEST(Formats, TallFlagCarriedInEveryFormat) {
  const PageResult p = ClassicPage("t.png", 0);  // block 0 plain, block 1 tall
  struct Case {
    Format format;
    std::string tall, plain;
  };
  // The plain texts run up to the closing quote or bracket, which shows that no flag follows. The
  // ALTO heights are bottom minus top: 48 - 2 = 46 for the tall block and 25 - 5 = 20 for the
  // plain one.
  const std::vector<Case> cases = {
      {Format::Page, "<TextRegion id=\"r1\" custom=\"inklayout {tall:true;}\">", "<TextRegion id=\"r0\">"},
      {Format::Hocr, "title=\"bbox 50 2 60 48; x_tall 1\"", "title=\"bbox 10 5 40 25\""},
      {Format::Alto, "HEIGHT=\"46\" TAGREFS=\"tall\"/>", "HEIGHT=\"20\"/>"},
      {Format::Json, "\"tall\":1", "\"tall\":0"},
      {Format::Tsv, "\t1\n", "\t0\n"},
  };
  for (const Case& c : cases) {
    const std::string doc = Render(c.format, {p});
    EXPECT_NE(doc.find(c.tall), std::string::npos) << Name(c.format) << "\n" << doc;
    EXPECT_NE(doc.find(c.plain), std::string::npos) << Name(c.format) << "\n" << doc;
  }
  // The ALTO tag that TAGREFS names is declared.
  EXPECT_NE(Render(Format::Alto, {p}).find("<LayoutTag ID=\"tall\""), std::string::npos);
}

TEST(Formats, StreamedPiecesEqualTheWholeDocument) {
  // A fixed time is needed because the document is produced twice, and the clock could move on to
  // the next second in between.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);  // PAGE carries a time stamp
  TempDir dir;
  for (Format f : kAllFormats) {
    for (bool structure : {false, true}) {
      // No page, one page and several pages cover the empty document, the single JSON object and
      // the separators between pages.
      for (size_t count : {0u, 1u, 3u}) {
        std::vector<PageResult> pages;
        for (size_t i = 0; i < count; ++i)
          pages.push_back(structure ? StructurePage("s.tif", static_cast<int>(i))
                                    : ClassicPage("s.tif", static_cast<int>(i)));
        // Render's JSON is an object for one page only: the same as streaming with `several` = count != 1.
        const bool several = count != 1;
        // What the opening part says about the pages is passed in beforehand through HeadOf, since
        // streaming writes that part before it has seen a page.
        std::string streamed = DocumentBegin(f, several, HeadOf(pages));
        for (size_t i = 0; i < pages.size(); ++i) streamed += DocumentPage(f, pages[i], i, several);
        streamed += DocumentEnd(f, several);
        EXPECT_EQ(streamed, Render(f, pages)) << Name(f) << " " << structure << " " << count;
      }
    }
  }
  // The variable belongs to the whole process, so it is removed to keep the fixed time out of
  // later tests.
  unsetenv("SOURCE_DATE_EPOCH");
}

// A caller that streams pages has to choose between array and object before it knows how many will
// come, so the flag decides and not the count.
TEST(Formats, JsonArrayWhenSeveralWhateverTheCount) {
  TempDir dir;
  // Prints the type and then the length of an array, or the page number of a single object. The 1
  // in "dict 1" is therefore pageIndex 0 shown as page 1, not a count.
  const char program[] =
      "import json, sys\nv = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "print(type(v).__name__, len(v) if isinstance(v, list) else v['page'])\n";
  const PageResult p = ClassicPage("a.png", 0);
  struct Case {
    bool several;
    size_t pages;
    std::string expected;
  };
  for (const Case& c :
       std::vector<Case>{{true, 0, "list 0\n"}, {true, 1, "list 1\n"}, {true, 2, "list 2\n"}, {false, 1, "dict 1\n"}}) {
    std::string doc = DocumentBegin(Format::Json, c.several);
    for (size_t i = 0; i < c.pages; ++i) doc += DocumentPage(Format::Json, p, i, c.several);
    doc += DocumentEnd(Format::Json, c.several);
    EXPECT_EQ(Python(dir, program, doc), c.expected) << c.several << " " << c.pages << "\n" << doc;
  }
  // The exact bytes of an array without pages: the brackets stand on lines of their own with no
  // comma between them.
  EXPECT_EQ(DocumentBegin(Format::Json, true) + DocumentEnd(Format::Json, true), "[\n]\n");
}

// Parses documents put together piece by piece, with the head built by hand instead of taken from
// finished pages.
TEST(Formats, StreamedDocumentsAreWellFormed) {
  TempDir dir;
  for (Format f : {Format::Hocr, Format::Alto, Format::Page}) {
    for (bool structure : {false, true}) {
      // A PAGE document describes a single page, so it gets one; the others get two, to cover the
      // joint between pages.
      const size_t count = f == Format::Page ? 1 : 2;
      std::string doc = DocumentBegin(f, true, DocumentHead{"s.tif", structure});
      for (size_t i = 0; i < count; ++i)
        doc += DocumentPage(
            f, structure ? StructurePage("s.tif", static_cast<int>(i)) : ClassicPage("s.tif", static_cast<int>(i)), i,
            true);
      doc += DocumentEnd(f, true);
      std::string why;
      EXPECT_TRUE(WellFormedXml(dir, doc, why)) << Name(f) << " " << structure << "\n" << why << doc;
    }
  }
}

namespace {

// Structural checks of the documents of StructurePage (argv: page, alto, hocr, json, tsv).
const char kStructureChecks[] = R"(import json, re, sys
import xml.etree.ElementTree as ET
page_file, alto_file, hocr_file, json_file, tsv_file = sys.argv[1:]
ID = re.compile(r'^[A-Za-z_][A-Za-z0-9_.-]*$')
def local(e): return e.tag.split('}')[1]
def ids(root, name):
    found = [e.get(name) for e in root.iter() if e.get(name) is not None]
    assert len(found) == len(set(found)), found
    assert all(ID.match(i) for i in found), found
    return set(found)

# PAGE: ReadingOrder before the regions, references to text regions, Coords first everywhere.
page = ET.parse(page_file).getroot().find('{*}Page')
children = [local(c) for c in page]
assert children == ['ReadingOrder', 'TextRegion', 'TextRegion', 'ImageRegion', 'SeparatorRegion', 'NoiseRegion'], children
known = ids(page, 'id')
refs = [(r.get('index'), r.get('regionRef')) for r in page.iter() if local(r) == 'RegionRefIndexed']
assert refs == [('0', 'r0'), ('1', 'r1')], refs
assert page.find('{*}ReadingOrder/{*}OrderedGroup').get('id') in known
for region in list(page)[1:]:
    assert local(region[0]) == 'Coords' and len(region[0].get('points').split()) == 4
    for line in region.findall('{*}TextLine'):
        assert local(line[0]) == 'Coords' and line.get('id')
assert [len(r.findall('{*}TextLine')) for r in page.findall('{*}TextRegion')] == [2, 1]
assert page.find('{*}TextRegion/{*}TextLine/{*}Coords').get('points') == '10,10 89,10 89,21 10,21'
print('page ok')

# ALTO: Tags before Layout, blocks in reading order then non-text, every TextLine with a String.
alto = ET.parse(alto_file).getroot()
assert [local(c) for c in alto] == ['Description', 'Tags', 'Layout']
tags = {t.get('ID') for t in alto.find('{*}Tags')}
ids(alto, 'ID')
space = alto.find('{*}Layout/{*}Page/{*}PrintSpace')
assert [local(c) for c in space] == ['TextBlock', 'TextBlock', 'Illustration', 'GraphicalElement', 'GraphicalElement']
for e in alto.iter():
    for ref in (e.get('TAGREFS') or '').split():
        assert ref in tags, ref
lines = [l for l in space.iter() if local(l) == 'TextLine']
assert len(lines) == 3
for l in lines:
    strings = l.findall('{*}String')
    assert len(strings) >= 1 and all(s.get('CONTENT') is not None for s in strings)
first = lines[0]
assert (first.get('HPOS'), first.get('VPOS'), first.get('WIDTH'), first.get('HEIGHT')) == ('10', '10', '80', '12')
print('alto ok')

# hOCR: carea > par > line for text, then photo, separator and noise; boxes exclusive.
html = ET.parse(hocr_file).getroot()
ids(html, 'id')
body = html.find('{*}body/{*}div')
classes = [c.get('class') for c in body]
assert classes == ['ocr_carea', 'ocr_carea', 'ocr_photo', 'ocr_separator', 'ocr_noise'], classes
pars = [c.find('{*}p') for c in body[:2]]
assert all(p.get('class') == 'ocr_par' for p in pars)
assert [[s.get('class') for s in p] for p in pars] == [['ocr_line', 'ocr_line'], ['ocr_line']]
assert pars[0][0].get('title') == 'bbox 10 10 90 22'
print('hocr ok')

# JSON inklayout/2 and TSV.
doc = json.load(open(json_file, encoding='utf-8'))
assert doc['schema'] == 'inklayout/2' and doc['page'] == 1
assert [r['kind'] for r in doc['regions']] == ['text', 'text', 'figure', 'separator', 'noise']
assert doc['reading_order'] == [0, 1]
assert [r['order'] for r in doc['regions']] == [0, 1, -1, -1, -1]
assert doc['regions'][0]['lines'][1] == {'left': 10, 'top': 28, 'right': 80, 'bottom': 40, 'height': 9}
assert 'blocks' not in doc
rows = [r.split('\t') for r in open(tsv_file, encoding='utf-8').read().splitlines()]
assert rows[0] == ['image', 'page', 'region', 'kind', 'order', 'line', 'left', 'top', 'right', 'bottom', 'height']
assert [r[2:6] for r in rows[1:]] == [['0', 'text', '0', '0'], ['0', 'text', '0', '1'], ['1', 'text', '1', '0'],
                                     ['2', 'figure', '-1', ''], ['3', 'separator', '-1', ''], ['4', 'noise', '-1', '']]
assert rows[2][6:] == ['10', '28', '80', '40', '9'] and rows[4][10] == ''
print('json ok')
)";

}  // namespace

// Writes the same page in five formats and lets one script check the structure of each, so the
// formats are held to the same regions, lines and order.
TEST(Formats, StructureInEveryFormat) {
  TempDir dir;
  const PageResult p = StructurePage("page.png", 0);
  std::string files, xmlFiles;
  // The order matters: the script unpacks its arguments as page, alto, hocr, json, tsv.
  for (Format f : {Format::Page, Format::Alto, Format::Hocr, Format::Json, Format::Tsv}) {
    // The leading blank and the quotes let the path be appended directly to a command line.
    const std::string file = " '" + dir.Write(std::string("doc.") + Name(f), Render(f, {p})) + "'";
    files += file;
    if (f == Format::Page || f == Format::Alto || f == Format::Hocr) xmlFiles += file;
  }
  std::string out;
  EXPECT_TRUE(RunCommand("xmllint --noout" + xmlFiles, out)) << out;
  const std::string script = dir.Write("structure.py", kStructureChecks);
  EXPECT_TRUE(RunCommand("python3 '" + script + "'" + files, out)) << out;
  // Each part of the script prints its "ok" after its assertions have passed, so the exact text
  // shows that all four parts ran to their end.
  EXPECT_EQ(out, "page ok\nalto ok\nhocr ok\njson ok\n");
}

TEST(Formats, StructureWithoutTextHasNoEmptyReadingOrder) {
  // An ordered group needs a member in PAGE: a page with no text has no ReadingOrder at all.
  PageResult p = StructurePage("blank.png", 0);
  // Removes the two text regions at the front; figure, separator and noise remain.
  p.regions.erase(p.regions.begin(), p.regions.begin() + 2);
  EXPECT_EQ(Render(Format::Page, {p}).find("ReadingOrder"), std::string::npos);
  // JSON keeps the key with an empty array, so a reader can rely on finding it.
  EXPECT_NE(Render(Format::Json, {p}).find("\"reading_order\":[]"), std::string::npos);
  // Now the page has no regions at all, and the three XML formats must still give well-formed
  // documents.
  p.regions.clear();
  TempDir dir;
  std::string why;
  for (Format f : {Format::Page, Format::Alto, Format::Hocr})
    EXPECT_TRUE(WellFormedXml(dir, Render(f, {p}), why)) << Name(f) << "\n" << why;
}

namespace {

// Owns a decoded image and releases it at the end; pixDestroy accepts a null image, so a Picture
// that was never filled needs no special case. Do not copy one: both copies would destroy the same
// Pix.
struct Picture {
  Pix* pix = nullptr;
  ~Picture() { pixDestroy(&pix); }
  // The colour at (x, y) as 0xRRGGBB.
  uint32_t At(int x, int y) const {
    // A read that fails leaves 0, which is black and matches none of the colours the tests look
    // for.
    l_uint32 v = 0;
    pixGetPixel(pix, x, y, &v);
    // Leptonica keeps red in the top byte of a 32-bit pixel and the unused byte at the bottom, so
    // a stored 0x145ae600 becomes 0x145ae6.
    return v >> 8;
  }
  // Searches a span of rows, both ends included, for sloping lines whose exact row depends on
  // rounding.
  bool AnyInColumn(int x, int y0, int y1, uint32_t colour) const {
    for (int y = y0; y <= y1; ++y)
      if (At(x, y) == colour) return true;
    return false;
  }
};

// A page of one bit per pixel with all bits 0, which the overlay shows as white. Rows are rounded
// up to whole bytes: 200 pixels take 25 bytes and 100 pixels take 13. PointRows is called last,
// once the sizes and the bits are in place.
PackedPage WhitePage(int32_t w, int32_t h) {
  PackedPage p;
  p.width = w;
  p.height = h;
  p.bytesPerRow = (w + 7) / 8;
  p.bits.assign(static_cast<size_t>(p.bytesPerRow) * h, 0);
  p.PointRows();
  return p;
}

// Draws the overlay into memory and decodes it again, so the tests look at the pixels a viewer
// would see. The picture must be empty on entry, because its pointer is overwritten without being
// released.
bool Draw(const PackedPage& page, const PageResult& result, Picture& picture) {
  std::vector<uint8_t> png;
  std::string error;
  if (!OverlayPng(page, result, png, error)) return false;
  picture.pix = pixReadMem(png.data(), png.size());
  // At() reads 32-bit pixels, so a PNG that decodes to another depth counts as a failure.
  return picture.pix != nullptr && pixGetDepth(picture.pix) == 32;
}

// The colours expected in the overlay, as 0xRRGGBB. kTall and kSeparator are the same orange, so a
// pixel tells them apart just through the kind of page being drawn.
constexpr uint32_t kWhite = 0xffffff, kText = 0x145ae6, kLine = 0x00a05a, kFigure = 0xc800c8, kSeparator = 0xf07800,
                   kNoise = 0x8c8c8c, kOrder = 0xdc0000, kTall = 0xf07800;

}  // namespace

TEST(Overlay, StructureShowsRegionsLinesKindsAndReadingOrder) {
  QuietImageLibrary();
  const PageResult p = StructurePage("page.png", 0);
  Picture picture;
  ASSERT_TRUE(Draw(WhitePage(p.width, p.height), p, picture));
  EXPECT_EQ(picture.At(50, 10), kText);    // top edge of text region 0
  // Bottom is exclusive: the line's box ends at 22, so its last row is 21.
  EXPECT_EQ(picture.At(50, 21), kLine);    // bottom edge of its first line
  EXPECT_EQ(picture.At(50, 50), kFigure);  // top edge of the figure
  // The separator covers columns 100 and 101, so this is its last column.
  EXPECT_EQ(picture.At(101, 60), kSeparator);
  EXPECT_EQ(picture.At(196, 97), kNoise);
  // Row 30 lies between the outlines of the second line's box (28 to 40), so white here also shows
  // that boxes are outlined and not filled.
  EXPECT_EQ(picture.At(50, 30), kWhite);  // inside a region, away from every line
  // The reading order runs from region 0's centre (50, 25) to region 1's (150, 16).
  EXPECT_TRUE(picture.AnyInColumn(130, 16, 19, kOrder));
  // At column 130 the connecting line stands at 25 - 9 * 80 / 100 = 17.8, hence the rows 16 to 19
  // above. Rows 60 to 90 lie far below it, so order colour there would mean a line was drawn to
  // something other than a text region.
  EXPECT_FALSE(picture.AnyInColumn(130, 60, 90, kOrder));
}

// The probes sit on the last rows of the two boxes, 25 - 1 = 24 and 48 - 1 = 47, and then inside
// block 0, which stays unfilled.
TEST(Overlay, ClassicBlocksStayBlueAndOrange) {
  QuietImageLibrary();
  const PageResult p = ClassicPage("page.png", 0);  // block 0 plain, block 1 tall
  Picture picture;
  ASSERT_TRUE(Draw(WhitePage(p.width, p.height), p, picture));
  EXPECT_EQ(picture.At(25, 24), kText);
  EXPECT_EQ(picture.At(55, 47), kTall);
  EXPECT_EQ(picture.At(25, 15), kWhite);
}

TEST(Overlay, WrittenWithoutLeavingTemporaryFiles) {
  QuietImageLibrary();
  TempDir dir;
  const PageResult p = StructurePage("page.png", 0);
  const PackedPage page = WhitePage(p.width, p.height);
  std::string error;
  // A link under the old fixed temporary name must not be followed.
  const std::string target = dir.Path() + "/ov.png", victim = dir.Write("victim", "keep");
  // If the writer opened this name for its temporary data, the text of the victim file would be
  // overwritten through the link.
  ASSERT_EQ(symlink(victim.c_str(), (target + ".tmp").c_str()), 0);
  ASSERT_TRUE(WriteOverlay(page, p, target, error)) << error;
  std::string out;
  // ls -A also lists hidden names, so a leftover temporary file would show up whatever it is
  // called.
  RunCommand("cat '" + victim + "'; ls -A '" + dir.Path() + "'", out);
  // The victim's text has no line feed, so the first listed name follows "keep" directly. The link
  // itself is still there, untouched.
  EXPECT_EQ(out, "keepov.png\nov.png.tmp\nvictim\n");
  std::vector<uint8_t> png;
  ASSERT_TRUE(OverlayPng(page, p, png, error));
  std::ifstream written(target, std::ios::binary);
  // The file must hold the same bytes as a second rendering in memory, which also requires that
  // drawing the same page twice gives identical PNG data.
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(written), {}), png);
  // A directory that does not exist: an error, and nothing written anywhere.
  EXPECT_FALSE(WriteOverlay(page, p, dir.Path() + "/no/such/ov.png", error));
  // The message is checked as well, since the caller has nothing else to tell the user why no file
  // appeared.
  EXPECT_NE(error.find("cannot write"), std::string::npos);
}

// PAGE points name the last pixel inside the box, right - 1 and bottom - 1, so the box 5,7 to 6,8
// shrinks to the single point 5,7. For the empty box at 0,0 the same step would give -1, so it has
// to stop at 0.
TEST(Formats, PagePointsOfAnEmptyBoxStayOnThePage) {
  PageResult p = ClassicPage("e.png", 0);
  p.blocks = {Block{0, 0, 0, 0, false}, Block{5, 7, 6, 8, false}};
  const std::string doc = Render(Format::Page, {p});
  EXPECT_NE(doc.find("points=\"0,0 0,0 0,0 0,0\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("points=\"5,7 5,7 5,7 5,7\""), std::string::npos) << doc;
}

// Two layers of escaping apply in order: the hOCR property puts a backslash before quotes and
// backslashes, then XML turns the quotes into &quot;. The name a"b\c first becomes a\"b\\c and
// then a\&quot;b\\c.
TEST(Formats, HocrImagePropertyKeepsItsQuotes) {
  // A quote in the name would end the property's string early.
  const std::string doc = Render(Format::Hocr, {ClassicPage("a\"b\\c.png", 0)});
  EXPECT_NE(doc.find("title=\"image &quot;a\\&quot;b\\\\c.png&quot;; bbox 0 0 100 50; ppageno 1\""), std::string::npos)
      << doc;
}
