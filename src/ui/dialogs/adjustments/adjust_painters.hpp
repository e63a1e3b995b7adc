// Painters of the adjustment editor's pictures: the band that marks a colour range of Hue/Saturation
// under its hue bar, and the line of a Curves curve over its plot. They draw and decide nothing.
#pragma once

#include <array>
#include <span>

#include "ui/toolkit/widgets.hpp"

struct ImDrawList;

namespace qv::ui {

// A band 6 points high centred on `centre_y`, square and without an outline, from hue `from` to hue
// `to` (degrees, taken modulo 360) on a scale `scale_width` wide from `scale_left`. A range that wraps
// past 360° is two pieces: from `from` to the bar's right edge and from the bar's left edge to `to`.
void paint_hue_range_band(ImDrawList* painter, float scale_left, float scale_width, float centre_y, RectF bar,
                          float from, float to, Rgba8 colour);

// The x positions of the pieces `paint_hue_range_band` fills, in painting order: one piece, or two for
// a wrapping range.
struct HueBandPieces {
  std::array<std::array<float, 2>, 2> piece{};
  int count = 1;
};
HueBandPieces hue_band_pieces(float scale_left, float scale_width, RectF bar, float from, float to);

// The curve through `points` (input, output pairs in 0..255) as one open polyline over `plot`, the
// input left to right and the output bottom to top, sampled from the compositor's lookup table of the
// curve at most about 256 times.
void paint_curve_line(ImDrawList* painter, RectF plot, std::span<const std::array<float, 2>> points, Rgba8 colour,
                      float width);

// The points `paint_curve_line` draws: the table's samples at 0, step, 2 × step, … below d, where d is
// the table's length n (2 when n is 2 or less) and the step 1 below 256 entries, else n / 256.
std::vector<std::array<float, 2>> curve_line_points(RectF plot, std::span<const float> table);

}  // namespace qv::ui
