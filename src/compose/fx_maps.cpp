// Building a layer's effect maps from its shape.
#include "compose/fx_maps.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/fault.hpp"
#include "base/numeric.hpp"
#include "compose/fx_distance.hpp"

namespace qv::compose {

// Runs a layer's enabled effects over its coverage and gathers the results in one FxMaps, whose
// planes are row-major over the same rectangle. build_maps visits the effects in list order:
// shadows, glows, satin and bevels yield their maps at once, while a stroke only raises a flag
// that has the shared distance planes computed after the loop. The coverage moves into the result
// last, because the stroke boxes and distances still read it. crop re-lays such a plane onto
// another rectangle, copying the overlap row by row and leaving the fill elsewhere.
std::vector<float> FxMaps::crop(std::span<const float> plane, const geom::Rect& target, float fill) const {
  const int64_t tw = target.width(), th = target.height();
  std::vector<float> out(static_cast<size_t>(tw * th), fill);
  const int64_t sw = rect.width();
  const int64_t x0 = std::max<int64_t>(rect.x0, target.x0), x1 = std::min<int64_t>(rect.x1, target.x1);
  const int64_t y0 = std::max<int64_t>(rect.y0, target.y0), y1 = std::min<int64_t>(rect.y1, target.y1);
  if (x1 <= x0 || y1 <= y0) return out;
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t s = (y - rect.y0) * sw + (x0 - rect.x0);
    const int64_t d = (y - target.y0) * tw + (x0 - target.x0);
    // A plane shorter than the rectangle (never made by build_maps) keeps the fill where it ends.
    if (s >= static_cast<int64_t>(plane.size())) break;
    const int64_t n = std::min<int64_t>(x1 - x0, static_cast<int64_t>(plane.size()) - s);
    std::copy_n(plane.begin() + s, n, out.begin() + d);
  }
  return out;
}

bool shape_outline(const doc::Layer& layer) {
  const auto* shape = std::get_if<vector::ShapeContent>(&layer.content);
  if (!shape) return false;
  // The negated comparison makes a NaN width count as no stroke, just like zero or a negative one.
  const bool stroke_inside = !shape->stroke || !(shape->stroke->width > 0.0f) ||
                             shape->stroke->align == vector::StrokeAlign::Inside;
  const bool has_knots = std::any_of(shape->path.subpaths.begin(), shape->path.subpaths.end(),
                                     [](const vector::Subpath& sp) { return !sp.knots.empty(); });
  return stroke_inside && shape->fill.has_value() && has_knots && !shape->path.inverted;
}

namespace {

// Bounding box of the shape pixels above kInsideEps, in document pixels, grown by g; `rect` when none.
geom::Rect stroke_box(const Map& shape, const geom::Rect& rect, float reach) {
  // The extremes start inverted so the first covered pixel replaces all four; bx0 still at
  // INT64_MAX afterwards means no pixel passed.
  int64_t bx0 = INT64_MAX, by0 = INT64_MAX, bx1 = INT64_MIN, by1 = INT64_MIN;
  for (size_t y = 0; y < shape.height; ++y) {
    for (size_t x = 0; x < shape.width; ++x) {
      if (!(shape[y * shape.width + x] > kInsideEps)) continue;
      // The upper bounds are exclusive: a lone covered pixel in column 3 gives bx0 = 3 and bx1 =
      // 4.
      bx0 = std::min<int64_t>(bx0, static_cast<int64_t>(x));
      bx1 = std::max<int64_t>(bx1, static_cast<int64_t>(x) + 1);
      by0 = std::min<int64_t>(by0, static_cast<int64_t>(y));
      by1 = std::max<int64_t>(by1, static_cast<int64_t>(y) + 1);
    }
  }
  if (bx0 == INT64_MAX) return rect;
  int64_t g = 0;
  // The growth is the reach rounded up, less one, and never negative: 2.5 and 3 both give 2, and 0
  // gives 0. The cap at 512 limits it to 511, and a non-finite reach grows nothing.
  if (std::isfinite(reach)) g = std::max<int64_t>(base::saturate_cast<int64_t>(std::ceil(std::min(reach, 512.0f))) - 1, 0);
  // Saturating sums keep a box near the 32-bit limits from wrapping round to the opposite side.
  return {base::saturating_add_i32(base::saturating_add_i32(rect.x0, bx0), -g),
          base::saturating_add_i32(base::saturating_add_i32(rect.y0, by0), -g),
          base::saturating_add_i32(base::saturating_add_i32(rect.x0, bx1), g),
          base::saturating_add_i32(base::saturating_add_i32(rect.y0, by1), g)};
}

// For a size of 10 this gives 10 outside, 5 centred and 0 for other positions, which leaves the
// box at the shape's own bounds.
float stroke_reach(const doc::StrokeFx& s) {
  switch (s.position) {
    case doc::StrokePosition::Outside:
      return s.size;
    case doc::StrokePosition::Center:
      return s.size * 0.5f;
    default:
      return 0.0f;
  }
}

}  // namespace

std::vector<StrokeBox> gradient_stroke_boxes(const doc::Layer& layer, const Map& shape, const geom::Rect& rect) {
  std::vector<StrokeBox> boxes;
  for (const doc::Effect& e : layer.effects.items) {
    const auto* st = std::get_if<doc::StrokeFx>(&e);
    if (!st || !doc::effect_enabled(e) || !std::holds_alternative<vector::Gradient>(st->paint.value)) continue;
    const float reach = stroke_reach(*st);
    // Comparing bits rather than values lets identical NaN reaches match, so they don't add a box
    // each time; 0.0 and -0.0 count as different.
    const bool seen = std::any_of(boxes.begin(), boxes.end(), [&](const StrokeBox& b) {
      return std::bit_cast<uint32_t>(b.reach) == std::bit_cast<uint32_t>(reach);
    });
    if (!seen) boxes.push_back({reach, stroke_box(shape, rect, reach)});
  }
  return boxes;
}

FxMaps build_maps(const doc::Layer& layer, Map shape, const geom::Rect& rect, float global_angle,
                  float global_altitude, geom::Point texture_origin, const PatternCache* patterns) {
  FxMaps fx;
  fx.rect = rect;
  const size_t W = static_cast<size_t>(rect.width()), H = static_cast<size_t>(rect.height());
  // Only the number of samples is checked; the width and height are then set from the rectangle,
  // so the samples must already be in its row order.
  QV_ASSERT(shape.size() == W * H, "effect shape does not cover its rectangle");
  shape.width = W;
  shape.height = H;
  const TextureGeometry tex{rect.x0, rect.y0, texture_origin.x, texture_origin.y};
  bool any_stroke = false;
  for (const doc::Effect& e : layer.effects.items) {
    if (!doc::effect_enabled(e)) continue;
    std::vector<Map> entry;
    uint8_t placement = 0;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, doc::DropShadow>) {
            entry.push_back(shadow_map(shape, v, false, global_angle));
          } else if constexpr (std::is_same_v<T, doc::InnerShadow>) {
            entry.push_back(shadow_map(shape, v, true, global_angle));
          } else if constexpr (std::is_same_v<T, doc::OuterGlow>) {
            entry.push_back(glow_map(shape, v, false));
          } else if constexpr (std::is_same_v<T, doc::InnerGlow>) {
            entry.push_back(glow_map(shape, v, true));
          } else if constexpr (std::is_same_v<T, doc::Satin>) {
            entry.push_back(satin_map(shape, v));
          } else if constexpr (std::is_same_v<T, doc::Bevel>) {
            BevelResult b = bevel_effect_maps(shape, v, global_angle, global_altitude, tex, patterns);
            // Highlight comes before shadow; a reader that picks them by index depends on this
            // order.
            entry.push_back(std::move(b.maps.highlight));
            entry.push_back(std::move(b.maps.shadow));
            placement = b.placement;
          } else if constexpr (std::is_same_v<T, doc::StrokeFx>) {
            any_stroke = true;
          }
        },
        e);
    // A stroke still pushes an empty entry with placement 0, so both lists stay in step. Disabled
    // effects push nothing, so an index counts enabled effects, not list items.
    fx.maps.push_back(std::move(entry));
    fx.bevel_placement.push_back(placement);
  }
  fx.stroke_boxes = gradient_stroke_boxes(layer, shape, rect);
  // One pair of distance planes serves all the strokes, whatever their size or position.
  if (any_stroke) {
    fx.inner_distance = inside_distance(shape, DistanceMode::Chamfer);
    fx.outer_distance = outside_distance(shape, DistanceMode::Chamfer);
  }
  fx.outline = shape_outline(layer);
  // This extra plane is needed just for shape layers whose coverage isn't the plain filled
  // outline, for example with an inverted path or a centred vector stroke.
  if (any_stroke && !fx.outline && std::holds_alternative<vector::ShapeContent>(layer.content))
    fx.shape_outer_distance = outside_distance(normalize_local_max(shape), DistanceMode::Chamfer);
  fx.shape = std::move(shape);
  return fx;
}

}  // namespace qv::compose
