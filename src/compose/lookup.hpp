// Colour Lookup (a 3D table read from a LUT file) and Gradient Map (a gradient indexed by luma), with
// the ordered dither both may add so that 8-bit output shows no banding.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "doc/adjustment.hpp"

namespace qv::compose {

// Offset of the 4 × 4 Bayer dither at document position (x, y), within ±0.46875/255; repeats every four
// pixels in both directions, negative positions included.
float bayer_dither(int64_t x, int64_t y);

// Interpolated colour of a size³ table (red fastest, three floats per grid point) at (r, g, b), each
// input clamped to 0..1. The table must hold size³·3 values and size must be at least 2.
std::array<float, 3> lut3d_sample(std::span<const float> table, uint32_t size, float r, float g, float b,
                                  bool tetrahedral);

// The Gradient Map colour at t (not clamped): grey t without stops, else the stops in their order.
std::array<float, 3> gradient_map_color(std::span<const doc::GradientMapStop> stops, float t);

}  // namespace qv::compose
