#include "ui/canvas/gradient_overlay.hpp"

#include <algorithm>
#include <cmath>

#include "color/color.hpp"
#include "compose/gradient.hpp"

namespace qv::ui {

std::optional<GradientLineModel> gradient_line_model(const vector::Fill& fill, const geom::Rect& rect) {
  const auto* g = std::get_if<vector::Fill::Gradient>(&fill.value);
  if (!g) return std::nullopt;
  GradientLineModel m;
  m.line = compose::gradient_line(g->style, g->angle, g->scale, g->offset.x, g->offset.y, rect);
  for (const vector::ColorStop& s : g->stops) {
    const color::Rgb rgb = color::color_to_rgb(s.color);
    m.stops.push_back({s.location, rgb[0], rgb[1], rgb[2], s.color.alpha});
  }
  // The IEEE total order puts every position somewhere, NaN included, so the sort is well defined.
  std::stable_sort(m.stops.begin(), m.stops.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a[0], b[0]) < 0;
  });
  m.midpoints = g->midpoints;
  m.reverse = g->reverse;
  m.style = g->style;
  return m;
}

}  // namespace qv::ui
