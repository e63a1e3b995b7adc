// Shape content following a geometric change of the canvas.
#include "vector/shape_content.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::vector {

namespace {

// The box (x, y, width, height) under a positive axis-aligned scale plus translation.
std::array<double, 4> scale_box(const std::array<double, 4>& box, const geom::Affine& m) {
  return {box[0] * m.m[0] + m.m[4], box[1] * m.m[3] + m.m[5], box[2] * m.m[0], box[3] * m.m[3]};
}

// Live parameters mapped by `m`, or nothing when they cannot describe the mapped outline.
std::optional<LiveShape> map_live_shape(const LiveShape& live, const geom::Affine& m) {
  const double sx = m.m[0], sy = m.m[3];
  if (m.m[1] != 0 || m.m[2] != 0 || !(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy) ||
      !std::isfinite(m.m[4]) || !std::isfinite(m.m[5]))
    return std::nullopt;
  const bool uniform = std::fabs(sx - sy) <= 1e-9 * std::max(sx, sy);
  struct Visit {
    const geom::Affine& m;
    double sx;
    bool uniform;
    std::optional<LiveShape> operator()(LiveShape::Rect r) const {
      const bool round = r.radii != std::array<double, 4>{};
      if (round && !uniform) return std::nullopt;  // circular corners would become elliptical
      r.rect = scale_box(r.rect, m);
      for (double& radius : r.radii) radius *= sx;
      return LiveShape(r);
    }
    std::optional<LiveShape> operator()(LiveShape::Ellipse e) const {
      e.rect = scale_box(e.rect, m);
      return LiveShape(e);
    }
    std::optional<LiveShape> operator()(LiveShape::Polygon p) const {
      p.rect = scale_box(p.rect, m);
      return LiveShape(p);
    }
    std::optional<LiveShape> operator()(LiveShape::Line l) const {
      if (!uniform) return std::nullopt;  // the weight runs across the line, in every direction
      l.from = m.apply(l.from);
      l.to = m.apply(l.to);
      l.weight *= sx;
      return LiveShape(l);
    }
  };
  return std::visit(Visit{m, sx, uniform}, live.value);
}

}  // namespace

void transform_shape_content(ShapeContent& shape, const geom::Affine& m) {
  shape.path = transform_path(shape.path, m);
  if (shape.live) shape.live = map_live_shape(*shape.live, m);
}

}  // namespace qv::vector
