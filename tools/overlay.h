// Pictures for checking results by eye: the page in grey with each block's rectangle and
// number, and the page beside its row and column profiles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats.h"
#include "pbm.h"

namespace inklayout_tool {

// The picture as PNG bytes; false with a reason when it cannot be drawn or encoded.
bool OverlayPng(const PackedPage& page, const PageResult& result, std::vector<uint8_t>& png, std::string& error);
bool ProfilesPlotPng(const PackedPage& page, const PageResult& result, std::vector<uint8_t>& png, std::string& error);

// Writes a PNG; returns false with a reason when the file cannot be written.
bool WriteOverlay(const PackedPage& page, const PageResult& result, const std::string& path, std::string& error);
bool WriteProfilesPlot(const PackedPage& page, const PageResult& result, const std::string& path, std::string& error);

}  // namespace inklayout_tool
