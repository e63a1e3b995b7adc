// The gradient line model: what the on-canvas gradient handles show of a gradient fill, its stops in display colours in
// position order, its midpoints and the gradient line laid out in a rectangle.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/geom.hpp"
#include "vector/fill.hpp"

namespace qv::ui {

struct GradientLineModel {
  std::vector<std::array<float, 5>> stops;  // position, red, green, blue, alpha
  std::vector<float> midpoints;
  std::array<float, 4> line{};  // x0, y0, x1, y1 in the rectangle's pixels
  bool reverse = false;
  vector::GradientStyle style = vector::GradientStyle::Linear;
};

// None for a fill that is not a gradient. Stops equal in position keep the fill's order.
std::optional<GradientLineModel> gradient_line_model(const vector::Fill& fill, const geom::Rect& rect);
// The same into `out`, reusing its storage (a frame that redraws the handles allocates nothing); false,
// with `out` unchanged, for a fill that is not a gradient.
bool gradient_line_model(const vector::Fill& fill, const geom::Rect& rect, GradientLineModel& out);

}  // namespace qv::ui
