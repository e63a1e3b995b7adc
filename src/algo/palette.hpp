// Colour tables built from colour ramps: the 8-bit RGB entries of a palette sampled from a function.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv::algo {

using RampFunction = std::function<std::array<float, 3>(float t)>;

// One RGB entry per index a..b-1: f(i / 255), each component clamped to 0..1, times 255, rounded half
// away from zero in single precision.
std::vector<std::array<uint8_t, 3>> palette_from_ramp(const RampFunction& f, uint32_t a, uint32_t b);

}  // namespace qv::algo
