// What the on-canvas gradient editor draws for a gradient fill: its stops in display colours in
// position order, its midpoints and the gradient line laid out in a rectangle.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/geom.hpp"
#include "vector/fill.hpp"

namespace qv::ui {

struct GradientOverlayModel {
  std::vector<std::array<float, 5>> stops;  // position, red, green, blue, alpha
  std::vector<float> midpoints;
  std::array<float, 4> line{};  // x0, y0, x1, y1 in the rectangle's pixels
  bool reverse = false;
  vector::GradientStyle style = vector::GradientStyle::Linear;
};

// None for a fill that is not a gradient. Stops equal in position keep the fill's order.
std::optional<GradientOverlayModel> gradient_overlay_model(const vector::Fill& fill, const geom::Rect& rect);

}  // namespace qv::ui
