// The destructive gradient: render stops laid along a line from one point to another in one of five
// styles, painted into a surface under the selection with an opacity and a blend mode.
#pragma once

#include <span>

#include "color/blend.hpp"
#include "edit/gradients/gradient_presets.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "raster/vector_level.hpp"
#include "vector/fill.hpp"

namespace qv::edit {

struct GradientPaint {
  float fx = 0, fy = 0, tx = 0, ty = 0;
  vector::GradientStyle style = vector::GradientStyle::Linear;
  bool reverse = false;
  float opacity = 1.0f;  // clamped into 0..1 here: more than full strength is full strength
  color::BlendMode mode = color::BlendMode::Normal;
  bool dither = true;
};

// Position t (0..1, reversed when asked) of the pixel centre (px, py).
float gradient_paint_t(const GradientPaint& g, float px, float py);
// Straight RGBA of the stops at t: linear between neighbours, the end stops outside, transparent
// black without stops.
std::array<float, 4> render_stop_color(std::span<const RenderStop> stops, float t);
// At most half an 8-bit step either way, from the canvas position alone.
float gradient_dither(int32_t x, int32_t y);

// Paints every pixel of `rect` whose selection coverage x opacity is above zero; other pixels keep
// their bytes and tiles nothing reaches are neither read nor written. Tiles run on the task pool; the
// full-strength RGBA8 rows use the widest vector unit up to `level`, with the same bytes at every level.
void paint_gradient_region(raster::Surface& surface, const geom::Rect& rect, const GradientPaint& paint,
                           std::span<const RenderStop> stops, const raster::Surface* selection,
                           raster::VectorLevel level = raster::VectorLevel::Avx512);

}  // namespace qv::edit
