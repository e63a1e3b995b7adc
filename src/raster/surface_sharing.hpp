// Whether two surfaces are still copies of one another, told from their tiles alone.
#pragma once

#include "raster/surface.hpp"

namespace qv::raster {

// True when `a` and `b` hold the same format, default pixel and keys, and under each key the very same
// shared tile: what a copy is until one side writes. No byte is compared, so equal pixels in separate tiles
// (a surface read back from a file) count as different; the cost is a walk of the keys at most.
bool shares_tiles(const Surface& a, const Surface& b);

}  // namespace qv::raster
