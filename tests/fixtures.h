// Test pages: tiny pages drawn in ASCII art ('#' is ink), random pages, and helpers to run
// single stages on an engine.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/doc_analysis.h"
#include "inklayout/inklayout.h"
#include "pbm.h"

namespace inklayout_test {

// The tool's packed page, with drawing helpers.
struct Page : inklayout_tool::PackedPage {
  Page() = default;
  Page(int32_t w, int32_t h) : PackedPage(w, h) {}
  explicit Page(const inklayout_tool::PackedPage& page) : PackedPage(page) {}

  void Set(int32_t x, int32_t y, bool ink = true) { SetInk(x, y, ink); }
  bool Get(int32_t x, int32_t y) const { return Ink(x, y); }
  void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int32_t y = top; y < bottom; ++y)
      for (int32_t x = left; x < right; ++x) Set(x, y);
  }
  // Sets every padding bit beyond the width, which must never count as ink.
  void SetPaddingBits() {
    if (width % 8 == 0) return;
    for (int32_t y = 0; y < height; ++y)
      bits[static_cast<size_t>(y) * bytesPerRow + bytesPerRow - 1] |= static_cast<uint8_t>(0xFFu >> (width % 8));
  }
  inklayout::BitImage image() const { return rows.data(); }
};

inline Page FromArt(const std::vector<std::string>& art) {
  Page page(static_cast<int32_t>(art.empty() ? 0 : art[0].size()), static_cast<int32_t>(art.size()));
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x)
      if (x < static_cast<int32_t>(art[y].size()) && art[y][x] == '#') page.Set(x, y);
  return page;
}

inline Page RandomPage(std::mt19937& rng, int32_t w, int32_t h, double density) {
  Page page(w, h);
  std::bernoulli_distribution ink(density);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if (ink(rng)) page.Set(x, y);
  return page;
}

// A page of solid rectangles ("glyphs").
inline Page GlyphPage(int32_t w, int32_t h, const std::vector<inklayout::Rect>& glyphs) {
  Page page(w, h);
  for (const inklayout::Rect& g : glyphs) page.Fill(g.left, g.top, g.right, g.bottom);
  return page;
}

// A text-like page: six rows of 20-high glyphs 10 wide with 6-pixel gaps.
inline Page TextPage() {
  std::vector<inklayout::Rect> glyphs;
  for (int line = 0; line < 6; ++line)
    for (int g = 0; g < 12; ++g)
      glyphs.push_back(inklayout::Rect{20 + g * 16, 20 + line * 40, 30 + g * 16, 40 + line * 40});
  return GlyphPage(240, 280, glyphs);
}

// A solid component record, as extraction would leave it.
inline inklayout::ConnComp SolidComponent(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                          int32_t heightClass = 0) {
  inklayout::ConnComp c{};
  c.left = left;
  c.top = top;
  c.right = right;
  c.bottom = bottom;
  c.pixelCount = (right - left) * (bottom - top);
  c.status = inklayout::Kept;
  c.heightClass = heightClass;
  return c;
}

// The members of block `index` of the engine's table, in list order.
inline std::vector<inklayout::ConnComp> MembersOf(const inklayout::CDocAnalysis& engine, int32_t index) {
  std::vector<inklayout::ConnComp> out;
  engine.ForEachMember(engine.blocks[index], [&out](const inklayout::ConnComp& m) { out.push_back(m); });
  return out;
}

// Adds `member` to the engine's components and makes it the last member of block `index`, as
// line building would. Returns false when storage cannot be had.
inline bool AddMember(inklayout::CDocAnalysis& engine, int32_t index, const inklayout::ConnComp& member) {
  const int32_t position = inklayout::Append(engine.components, member);
  if (position < 0) return false;
  if (!engine.memberNext.Resize(static_cast<uint64_t>(engine.components.count))) return false;
  engine.memberNext[position] = -1;
  inklayout::TextBlock& block = engine.blocks[index];
  if (block.firstMember == -1) {
    block.firstMember = position;
  } else {
    engine.memberNext[block.lastMember] = position;
  }
  block.lastMember = position;
  ++block.memberCount;
  return true;
}

// Whether every live block's chain holds exactly memberCount components in order of left edge
// and ends at its last member, no component is in two blocks, and no slot behind the live ones
// has a member.
inline bool MemberChainsWhole(const inklayout::CDocAnalysis& engine) {
  std::vector<bool> taken(static_cast<size_t>(engine.components.count), false);
  for (int32_t i = 0; i < engine.blockCount; ++i) {
    const inklayout::TextBlock& block = engine.blocks[i];
    int32_t count = 0;
    int32_t last = -1;
    for (int32_t k = block.firstMember; k != -1; k = engine.memberNext[k]) {
      if (k < 0 || k >= engine.components.count || taken[static_cast<size_t>(k)]) return false;
      if (last != -1 && engine.components[k].left < engine.components[last].left) return false;
      taken[static_cast<size_t>(k)] = true;
      last = k;
      ++count;
    }
    if (count != block.memberCount || last != block.lastMember) return false;
  }
  for (int32_t i = engine.blockCount; i < inklayout::kBlockTableSize; ++i) {
    const inklayout::TextBlock& block = engine.blocks[i];
    if (block.firstMember != -1 || block.lastMember != -1) return false;
  }
  return true;
}

struct Component {
  int32_t left, top, right, bottom, pixelCount;
  bool operator==(const Component& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom && pixelCount == o.pixelCount;
  }
};

inline std::vector<Component> ComponentsOf(const inklayout::ConnCompList& list) {
  std::vector<Component> out;
  for (const inklayout::ConnComp& c : list) out.push_back({c.left, c.top, c.right, c.bottom, c.pixelCount});
  return out;
}

// Runs the extraction stage alone with a chosen starting size bound.
inline std::vector<Component> Extract(const Page& page, inklayout::Rect rect, int32_t startBound,
                                      int32_t* boundAfter = nullptr) {
  inklayout::SizeBound bound{startBound};
  inklayout::CDocAnalysis engine(bound);
  engine.ExtractComponents(rect, page.image(), engine.components);
  if (boundAfter != nullptr) *boundAfter = bound.load();
  return ComponentsOf(engine.components);
}

struct AutoLayoutResult {
  int32_t code = 0;
  int32_t found = 0;
  std::vector<BlockRect> blocks;
};

inline AutoLayoutResult RunAutoLayout(const Page& page, int32_t mode, InkLayoutContext* context,
                                      LayoutRect region = LayoutRect{0, 0, -1, -1}) {
  if (region.right == -1) region = LayoutRect{0, 0, page.width, page.height};
  AutoLayoutResult result;
  result.blocks.assign(INKLAYOUT_MAX_RESULTS, BlockRect{});
  LayoutRequest request{};
  request.width = page.width;
  request.height = page.height;
  request.rows = page.rows.data();
  request.region = &region;
  request.results = result.blocks.data();
  request.mode = mode;
  result.code = inklayout_auto_layout(context, &request);
  result.found = request.foundCount;
  result.blocks.resize(result.code == 0 ? std::min(request.foundCount, INKLAYOUT_MAX_RESULTS) : 0);
  return result;
}

}  // namespace inklayout_test
