// Document and layer geometry carried through a canvas-wide affine map.
#include "edit/documents/vectors.hpp"

#include <cmath>
#include <numbers>

#include "vector/path.hpp"
#include "vector/shape_content.hpp"

namespace qv::edit {

namespace {

constexpr double kTiny = 1e-9;

geom::Point linear(const geom::Affine& m, double x, double y) {
  return {m.m[0] * x + m.m[2] * y, m.m[1] * x + m.m[3] * y};
}

void map_point(const geom::Affine& m, doc::PointF64& p) {
  const geom::Point q = m.apply({p[0], p[1]});
  p = {q.x, q.y};
}

// A gradient offset is a fraction of the box the gradient spans, and that box scales with the canvas:
// only the direction part of the map applies, each column of the linear part taken at unit length. For
// turns and mirrors that is the linear part itself; under Image Size the fraction stays where it was.
vector::Vec2f map_box_fraction(const geom::Affine& m, vector::Vec2f v) {
  const double c0 = std::hypot(m.m[0], m.m[1]), c1 = std::hypot(m.m[2], m.m[3]);
  const double x = c0 > kTiny ? v.x / c0 : 0.0, y = c1 > kTiny ? v.y / c1 : 0.0;
  const geom::Point q = linear(m, x, y);
  return {static_cast<float>(q.x), static_cast<float>(q.y)};
}

// A pattern phase is in pixels and follows the linear part.
vector::Vec2f map_pixel_vector(const geom::Affine& m, vector::Vec2f v) {
  const geom::Point q = linear(m, v.x, v.y);
  return {static_cast<float>(q.x), static_cast<float>(q.y)};
}

void map_fill(const geom::Affine& m, vector::Fill& fill) {
  if (auto* g = std::get_if<vector::Fill::Gradient>(&fill.value)) {
    g->angle = map_fill_angle(m, g->angle);
    g->offset = map_box_fraction(m, g->offset);
  } else if (auto* p = std::get_if<vector::Fill::Pattern>(&fill.value)) {
    p->angle = map_fill_angle(m, p->angle);
    p->phase = map_pixel_vector(m, p->phase);
  }
}

}  // namespace

double snap_whole(double v) {
  const double r = std::round(v);
  return std::fabs(v - r) < kTiny ? r : v;
}

float map_fill_angle(const geom::Affine& m, float degrees) {
  const double theta = static_cast<double>(degrees) * std::numbers::pi / 180.0;
  const geom::Point d = linear(m, std::cos(theta), -std::sin(theta));
  if (std::fabs(d.x) < kTiny && std::fabs(d.y) < kTiny) return degrees;
  double out = std::atan2(-d.y, d.x) * 180.0 / std::numbers::pi;
  const double whole = std::round(out);
  if (std::fabs(out - whole) < 1e-6) out = whole;
  if (out <= -180.0) out += 360.0;
  return static_cast<float>(out + 0.0);  // -0 (atan2 of a negative zero) is stored as 0
}

void transform_document_vectors(doc::Document& d, const geom::Affine& m) {
  for (doc::NamedPath& p : d.paths) p.path = vector::transform_path(p.path, m);
  if (d.work_path) d.work_path = vector::transform_path(*d.work_path, m);

  for (doc::Note& n : d.notes) {
    map_point(m, n.position);
    const auto [x0, y0, x1, y1] = n.popup;
    const geom::Point c[4] = {m.apply({x0, y0}), m.apply({x1, y0}), m.apply({x1, y1}), m.apply({x0, y1})};
    std::array<double, 4> box{c[0].x, c[0].y, c[0].x, c[0].y};
    for (const geom::Point& p : c) box = {std::fmin(box[0], p.x), std::fmin(box[1], p.y),
                                          std::fmax(box[2], p.x), std::fmax(box[3], p.y)};
    n.popup = box;
  }
  for (doc::CountGroup& g : d.measurement.count_groups)
    for (doc::PointF64& p : g.points) map_point(m, p);
  if (doc::Ruler* r = d.measurement.ruler ? &*d.measurement.ruler : nullptr) {
    map_point(m, r->start);
    map_point(m, r->end);
    if (r->protractor) map_point(m, *r->protractor);
  }
  for (doc::Slice& s : d.slices.list) s.rect = geom::transform_rect(m, s.rect);

  const auto& a = m.m;
  doc::Guides& g = d.guides;
  if (std::fabs(a[1]) < kTiny && std::fabs(a[2]) < kTiny) {
    for (float& y : g.horizontal) y = static_cast<float>(y * a[3] + a[5]);
    for (float& x : g.vertical) x = static_cast<float>(x * a[0] + a[4]);
  } else if (std::fabs(a[0]) < kTiny && std::fabs(a[3]) < kTiny) {
    // A quarter turn: a horizontal guide at y passes through (y·A2 + A4, ·) and stands upright.
    std::vector<float> vertical, horizontal;
    vertical.reserve(g.horizontal.size());
    horizontal.reserve(g.vertical.size());
    for (float y : g.horizontal) vertical.push_back(static_cast<float>(y * a[2] + a[4]));
    for (float x : g.vertical) horizontal.push_back(static_cast<float>(x * a[1] + a[5]));
    g.vertical = std::move(vertical);
    g.horizontal = std::move(horizontal);
  } else {
    g.horizontal.clear();
    g.vertical.clear();
  }
}

void transform_layer_vectors(doc::Layer& layer, const geom::Affine& m, bool full, float resolution,
                             const TextRelayout& relayout) {
  if (layer.vector_mask && (full || !layer.vector_mask->linked))
    layer.vector_mask->path = vector::transform_path(layer.vector_mask->path, m);
  if (layer.effects.reference) map_point(m, *layer.effects.reference);
  // The cached rendering was turned with the pixels only when the map is a full one; otherwise it no
  // longer matches and is made again from the fill.
  if (!full)
    layer.fill_cache.reset();
  else if (layer.fill_cache)
    map_fill(m, layer.fill_cache->fill);

  if (doc::GroupContent* group = layer.group()) {
    if (group->artboard) group->artboard->rect = geom::transform_rect(m, group->artboard->rect);
    for (doc::Layer& child : group->children) transform_layer_vectors(child, m, full, resolution, relayout);
  } else if (auto* fill = std::get_if<vector::Fill>(&layer.content)) {
    map_fill(m, *fill);
  } else if (auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) {
    if (shape->fill) map_fill(m, *shape->fill);
    if (shape->stroke) map_fill(m, shape->stroke->paint);
    if (full) vector::transform_shape_content(*shape, m);
  } else if (auto* text = std::get_if<doc::TextContent>(&layer.content)) {
    if (!full) return;
    text->transform = m.then_after(text->transform);
    if (text->psd_raw && relayout) relayout(*text, resolution);
  } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
    if (!full) return;
    smart->transform = m.then_after(smart->transform);
    for (double& v : smart->transform.m) v = snap_whole(v);
  }
}

}  // namespace qv::edit
