// Quick selection: a brush stroke over part of an object becomes a selection of the whole object.
// The stroke's colours model the foreground, colours beyond a strong edge (seen from the stroke) the
// background, and a graph cut on a reduced copy of the neighbourhood decides the pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/region_mask.hpp"
#include "algo/segment/color_gmm.hpp"
#include "algo/segment/pixel_source.hpp"

namespace qv::algo {

struct StrokePoint {
  float x = 0, y = 0;
};

struct QuickSegmentation {
  ColorGmm fg_model;
  ColorGmm bg_model;
  std::vector<uint8_t> mask;  // 0/1 per low-resolution pixel
};

// The pixels within `radius` of the polyline through the points (pixel centres), plus each point's own.
std::vector<uint8_t> rasterize_stroke(std::span<const StrokePoint> points, float radius, uint32_t width,
                                      uint32_t height);
// A three-tap mean along rows, then along columns, ends repeated.
RgbImage box3_blur_rgb(const RgbImage& image);
// Edge-weighted chamfer distance from the stroke: only edges stronger than twice the median under the
// brush cost anything; +infinity where nothing is reached.
std::vector<float> stroke_geodesic_distance(const RgbImage& image, std::span<const uint8_t> stroke);
// Per pixel (foreground cost, background cost): the foreground grows with the distance value (at
// most 8 more), the background likelihood is mixed with a floor of 0.15 (0 without a model).
std::vector<std::array<float, 2>> quick_selection_costs(std::span<const Rgb> colours, std::span<const float> distance,
                                                        const ColorGmm& fg, const ColorGmm* bg);
QuickSegmentation quick_select_lowres(const RgbImage& image, std::span<const uint8_t> stroke);
// The object under the stroke (document points in painting order, brush diameter in pixels).
std::optional<RegionMask> quick_select(const PixelSource& source, const geom::Rect& bounds,
                                       std::span<const StrokePoint> points, float brush_size, size_t pixel_budget);

}  // namespace qv::algo
