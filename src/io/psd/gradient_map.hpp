// The gradient map adjustment as the PSD "grdm" layer block: the colour stops as written, a fixed
// opaque transparency ramp and the fixed gradient settings that readers expect.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "doc/adjustment.hpp"

namespace qv::io {

// Stops in list order (at most 65535); locations and components clamped to 0..1 before scaling, a
// value that is not a number written as 0. The gradient is always named "Custom".
std::vector<uint8_t> build_gradient_map_block(std::span<const doc::GradientMapStop> stops, bool reverse, bool dither);

}  // namespace qv::io
