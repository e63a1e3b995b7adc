// Gradients read from PSD descriptors can ask for uneven midpoints, smoothness, or interpolation in
// another space than the stored sRGB values; the document's gradients interpolate plain stops linearly.
// Baking samples such a gradient into evenly spaced plain stops that look the same.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vector/fill.hpp"

namespace qv::io {

enum class GradientInterpolation : uint8_t { Classic = 0, Perceptual = 1, Linear = 2 };

inline constexpr int kBakedGradientStops = 97;

// The stops unchanged when plain linear interpolation already shows them (fewer than two stops, even
// midpoints, no smoothness, classic interpolation of non-Lab stops); otherwise 97 stops at i / 96.
// Midpoint i belongs to the segment after the i-th stop in location order.
std::vector<vector::ColorStop> bake_gradient_stops(std::span<const vector::ColorStop> stops,
                                                   std::span<const float> midpoints, float smoothness,
                                                   GradientInterpolation method);

}  // namespace qv::io
