#include "structure/reduce.h"

namespace inklayout {
namespace structure {

bool ReduceByTwo(const uint8_t* const* /*rows*/, int32_t /*width*/, int32_t /*height*/, Bitmap& /*out*/) {
  return false;
}

bool ReduceByFactor(const uint8_t* const* /*rows*/, int32_t /*width*/, int32_t /*height*/, double /*factor*/,
                    Bitmap& /*out*/) {
  return false;
}

}  // namespace structure
}  // namespace inklayout
