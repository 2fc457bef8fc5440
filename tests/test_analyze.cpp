// The tool's analysis of one page, classic layout: every block the library found, and a
// failure of the library passed on in the result's code.
#include <gtest/gtest.h>

#include "analyze.h"
#include "platform/memory.h"

using inklayout_tool::Analyze;
using inklayout_tool::Analyzed;
using inklayout_tool::DecodedPage;
using inklayout_tool::Options;

namespace {

// 300 separate 20x20 squares: mode 4 finds every one of them.
DecodedPage ThreeHundredSquares() {
  DecodedPage d;
  d.page = inklayout_tool::PackedPage(600, 450);
  for (int i = 0; i < 300; ++i)
    for (int y = (i / 20) * 30; y < (i / 20) * 30 + 20; ++y)
      for (int x = (i % 20) * 30; x < (i % 20) * 30 + 20; ++x) d.page.SetInk(x, y);
  return d;
}

Options ClassicAtFullScale(int32_t mode) {
  Options options;
  options.layout = Options::Layout::Classic;
  options.mode = mode;
  options.scale.kind = inklayout_tool::ScaleRequest::None;
  return options;
}

}  // namespace

// The classic array holds 250 records; the tool, its formats and the overlay used to show 250
// of the 300 blocks found.
TEST(Analyze, EveryBlockFoundIsReported) {
  const DecodedPage page = ThreeHundredSquares();
  for (bool withContext : {true, false}) {
    InkLayoutContext* ctx = withContext ? inklayout_context_new() : nullptr;
    const Analyzed a = Analyze(ClassicAtFullScale(4), "squares", 0, page, ctx);
    inklayout_context_free(ctx);
    EXPECT_EQ(a.result.code, INKLAYOUT_OK);
    EXPECT_EQ(a.result.found, 300);
    ASSERT_EQ(a.result.blocks.size(), 300u) << (withContext ? "context" : "process-wide bound");
    for (const inklayout_tool::Block& b : a.result.blocks) {
      EXPECT_EQ(b.right - b.left, 20);
      EXPECT_EQ(b.bottom - b.top, 20);
    }
  }
}

// Running out of memory used to look like an empty page (code 29, no block).
TEST(Analyze, RunningOutOfMemoryIsPassedOn) {
  const DecodedPage page = ThreeHundredSquares();
  Options region = ClassicAtFullScale(0);
  region.region = true;
  for (const Options& options : {ClassicAtFullScale(0), ClassicAtFullScale(4), region}) {
    InkLayoutContext* ctx = inklayout_context_new();
    inklayout::FailAllocationAfter(0);
    const Analyzed a = Analyze(options, "squares", 0, page, ctx);
    inklayout::FailAllocationAfter(-1);
    inklayout_context_free(ctx);
    EXPECT_EQ(a.result.code, INKLAYOUT_NO_MEMORY) << "mode " << options.mode << (options.region ? " region" : "");
    EXPECT_TRUE(a.result.blocks.empty());
  }
}

// The region report's row peaks are the library's own: the centre rows of the text lines.
TEST(Analyze, RegionReportsTheRowPeaks) {
  DecodedPage d;
  d.page = inklayout_tool::PackedPage(540, 280);
  for (int line = 0; line < 6; ++line)
    for (int g = 0; g < 30; ++g)
      for (int y = 20 + line * 40; y < 40 + line * 40; ++y)
        for (int x = 20 + g * 16; x < 30 + g * 16; ++x) d.page.SetInk(x, y);
  Options options = ClassicAtFullScale(0);
  options.region = true;
  InkLayoutContext* ctx = inklayout_context_new();
  const Analyzed a = Analyze(options, "text", 0, d, ctx);
  inklayout_context_free(ctx);
  EXPECT_EQ(a.result.code, INKLAYOUT_REGION_DONE);
  ASSERT_EQ(a.result.rowPeaks.size(), 6u);
  // Each line's profile is flat on rows 30 and 31 of its 40: only the first flat top counts
  // from its start.
  for (int line = 0; line < 6; ++line) EXPECT_EQ(a.result.rowPeaks[line], 30 + line * 40 + (line > 0)) << line;
}
