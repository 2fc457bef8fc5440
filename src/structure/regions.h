// The steps of the region stage (regions.cpp) and what they hand to one another.
#pragma once

#include <cstdint>
#include <vector>

#include "structure/stages.h"

namespace inklayout {
namespace structure {

// Reorders `blocks` (ids of `boxes`) into reading order.
void OrderForReading(const std::vector<Box>& boxes, std::vector<int32_t>& blocks);

}  // namespace structure
}  // namespace inklayout
