#include "ui/canvas/overlays/gradient_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <utility>

#include "color/color.hpp"
#include "compose/gradient.hpp"

namespace qv::ui {

std::optional<GradientLineModel> gradient_line_model(const vector::Fill& fill, const geom::Rect& rect) {
  GradientLineModel m;
  if (!gradient_line_model(fill, rect, m)) return std::nullopt;
  return m;
}

bool gradient_line_model(const vector::Fill& fill, const geom::Rect& rect, GradientLineModel& m) {
  const auto* g = std::get_if<vector::Fill::Gradient>(&fill.value);
  if (!g) return false;
  m.line = compose::gradient_line(g->style, g->angle, g->scale, g->offset.x, g->offset.y, rect);
  m.stops.clear();
  for (const vector::ColorStop& s : g->stops) {
    const color::Rgb rgb = color::color_to_rgb(s.color);
    m.stops.push_back({s.location, rgb[0], rgb[1], rgb[2], s.color.alpha});
  }
  // A stable insertion sort (a gradient has a handful of stops, and it needs no buffer). The IEEE total
  // order puts every position somewhere, NaN included, so the order is well defined.
  for (size_t i = 1; i < m.stops.size(); ++i)
    for (size_t j = i; j > 0 && std::strong_order(m.stops[j][0], m.stops[j - 1][0]) < 0; --j)
      std::swap(m.stops[j], m.stops[j - 1]);
  m.midpoints.assign(g->midpoints.begin(), g->midpoints.end());
  m.reverse = g->reverse;
  m.style = g->style;
  return true;
}

}  // namespace qv::ui
