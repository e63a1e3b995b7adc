// Shape content following a geometric change of the canvas.
#include "vector/shape_content.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::vector {

namespace {

constexpr double kZero = 1e-12;       // a matrix entry below this counts as zero
constexpr double kSameRadius = 1e-9;  // corner radii this close count as equal

bool zero(double v) { return std::fabs(v) < kZero; }

// The box (x, y, width, height) under a positive axis-aligned scale plus translation.
std::array<double, 4> scale_box(const std::array<double, 4>& box, const geom::Affine& m) {
  return {box[0] * m.m[0] + m.m[4], box[1] * m.m[3] + m.m[5], box[2] * m.m[0], box[3] * m.m[3]};
}

// The bounding box of the images of the box's two opposite corners: exact under a mirror or a quarter
// turn, which map boxes to boxes.
std::array<double, 4> mapped_box(const std::array<double, 4>& box, const geom::Affine& m) {
  const geom::Point p = m.apply({box[0], box[1]});
  const geom::Point q = m.apply({box[0] + box[2], box[1] + box[3]});
  return {std::min(p.x, q.x), std::min(p.y, q.y), std::fabs(q.x - p.x), std::fabs(q.y - p.y)};
}

// Live parameters mapped by `m`, or nothing when they cannot describe the mapped outline. A positive
// axis-aligned scale keeps every kind (corner radii scale by the smaller factor); a mirror or quarter
// turn keeps rectangles with equal radii, ellipses and lines; anything else keeps nothing.
std::optional<LiveShape> map_live_shape(const LiveShape& live, const geom::Affine& m) {
  const double a = m.m[0], b = m.m[1], c = m.m[2], d = m.m[3];
  if (!std::all_of(m.m.begin(), m.m.end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
  const bool axis_aligned = zero(b) && zero(c);
  if (axis_aligned && a > 0 && d > 0) {
    struct Scale {
      const geom::Affine& m;
      double radius_scale;
      LiveShape operator()(LiveShape::Rect r) const {
        r.rect = scale_box(r.rect, m);
        for (double& radius : r.radii) radius *= radius_scale;
        return r;
      }
      LiveShape operator()(LiveShape::Ellipse e) const {
        e.rect = scale_box(e.rect, m);
        return e;
      }
      LiveShape operator()(LiveShape::Polygon p) const {
        p.rect = scale_box(p.rect, m);
        return p;
      }
      LiveShape operator()(LiveShape::Line l) const {
        l.from = {m.m[0] * l.from.x + m.m[4], m.m[3] * l.from.y + m.m[5]};
        l.to = {m.m[0] * l.to.x + m.m[4], m.m[3] * l.to.y + m.m[5]};
        return l;
      }
    };
    return std::visit(Scale{m, std::min(a, d)}, live.value);
  }
  if (!axis_aligned && !(zero(a) && zero(d))) return std::nullopt;
  const double s = std::min(std::fabs(a) + std::fabs(b), std::fabs(c) + std::fabs(d));
  struct Turn {
    const geom::Affine& m;
    double s;
    std::optional<LiveShape> operator()(LiveShape::Rect r) const {
      for (double radius : r.radii)
        if (std::fabs(radius - r.radii[0]) > kSameRadius) return std::nullopt;
      r.rect = mapped_box(r.rect, m);
      for (double& radius : r.radii) radius *= s;
      return LiveShape(r);
    }
    std::optional<LiveShape> operator()(LiveShape::Ellipse e) const {
      e.rect = mapped_box(e.rect, m);
      return LiveShape(e);
    }
    std::optional<LiveShape> operator()(LiveShape::Polygon) const { return std::nullopt; }
    std::optional<LiveShape> operator()(LiveShape::Line l) const {
      l.from = m.apply(l.from);
      l.to = m.apply(l.to);
      l.weight *= s;
      return LiveShape(l);
    }
  };
  return std::visit(Turn{m, s}, live.value);
}

}  // namespace

void transform_shape_content(ShapeContent& shape, const geom::Affine& m) {
  shape.path = transform_path(shape.path, m);
  if (shape.live) shape.live = map_live_shape(*shape.live, m);
  shape.psd_raw.reset();
}

}  // namespace qv::vector
