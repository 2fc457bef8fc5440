// Pictures for checking results by eye: the page in grey with each block's rectangle and
// number, and the page beside its row and column profiles.
#pragma once

#include <string>

#include "formats.h"
#include "pbm.h"

namespace inklayout_tool {

// Writes a PNG; returns false with a reason when the file cannot be written.
bool WriteOverlay(const PackedPage& page, const PageResult& result, const std::string& path, std::string& error);
bool WriteProfilesPlot(const PackedPage& page, const PageResult& result, const std::string& path, std::string& error);

}  // namespace inklayout_tool
