// Mapping integer rectangles (slices, artboards) through an affine map.
#include "geom/geom.hpp"

#include <cmath>

namespace qv::geom {

namespace {

// Bounds stay well inside i32 so that widths and later offsets computed from them cannot overflow.
constexpr double kLowestBound = -1073741824.0;
constexpr double kHighestBound = 1073741823.0;

int32_t rect_bound(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(std::round(v), kLowestBound, kHighestBound));
}

}  // namespace

Rect transform_rect(const Affine& m, const Rect& rect) {
  if (rect.empty()) return rect;
  const double x0 = rect.x0, y0 = rect.y0, x1 = rect.x1, y1 = rect.y1;
  const Point corners[4] = {m.apply({x0, y0}), m.apply({x1, y0}), m.apply({x1, y1}), m.apply({x0, y1})};
  double lx = corners[0].x, ly = corners[0].y, hx = lx, hy = ly;
  for (const Point& p : corners) {
    lx = std::fmin(lx, p.x);
    ly = std::fmin(ly, p.y);
    hx = std::fmax(hx, p.x);
    hy = std::fmax(hy, p.y);
  }
  return {rect_bound(lx), rect_bound(ly), rect_bound(hx), rect_bound(hy)};
}

}  // namespace qv::geom
