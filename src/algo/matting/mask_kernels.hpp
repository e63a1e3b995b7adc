// The small kernels that shape coverage planes for edge refinement and the refine brush: binary
// boundaries, a clamped-edge Gaussian blur, square minimum and maximum filters, the local edge width
// behind the smart radius, and step-wise growing and shrinking. Pure; safe from pool threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "algo/segment/rgb_image.hpp"

namespace qv::algo {

// 1 where a pixel's state differs from one of its four neighbours inside the plane; `any` when one is.
struct BoundaryMap {
  std::vector<uint8_t> marks;
  bool any = false;
};
BoundaryMap boundary_map(std::span<const uint8_t> states, size_t width, size_t height);

// Separable Gaussian of 2 ceil(3 sigma) + 1 normalised taps, edges repeated; sigma < 0.1 copies.
std::vector<float> blur_coverage(std::span<const float> plane, size_t width, size_t height, float sigma);

enum class Extreme : uint8_t { Min, Max };
// The extreme of the window i - r .. i + r that exists, by block prefix and suffix extremes.
std::vector<float> minmax_line(std::span<const float> line, size_t radius, Extreme which);
// Rows, then columns: the extreme over the (2r + 1)² square clipped to the plane.
std::vector<float> minmax_square(std::span<const float> plane, size_t width, size_t height, size_t radius,
                                 Extreme which);

// Per pixel, the luminance range over the square of radius r divided by the largest gradient there:
// about how many pixels wide the nearby colour transition is.
std::vector<float> edge_width_map(const RgbImage& guide, size_t radius);

// n steps of growing (maximum) or shrinking (minimum) with the 8 neighbours on even steps and the 4
// edge neighbours on odd ones, which approximates a disc.
std::vector<float> shift_edge_steps(std::span<const float> plane, size_t width, size_t height, size_t steps, bool grow);

}  // namespace qv::algo
