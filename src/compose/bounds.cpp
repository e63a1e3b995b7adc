// Layer bounds and skip tests.
#include "compose/bounds.hpp"

#include <cmath>

#include "base/numeric.hpp"
#include "compose/blend_if.hpp"
#include "compose/content.hpp"
#include "compose/effects.hpp"
#include "vector/path.hpp"

namespace qv::compose {

namespace {

// Rounds down before narrowing, since a plain cast truncates towards zero: -0.5 has to become -1.
int32_t floor32(double v) { return base::saturate_cast<int32_t>(std::floor(v)); }
int32_t ceil32(double v) { return base::saturate_cast<int32_t>(std::ceil(v)); }

bool meets(const geom::Rect& a, const geom::Rect& b) { return !geom::rect_intersect(a, b).empty(); }

// Tells whether pixels the surface stores nothing for are transparent. The last default value is
// taken as alpha, so a format without alpha answers false.
bool default_transparent(const raster::Surface& s) {
  if (!s.format.alpha) return false;
  const std::vector<float> v = raster::default_pixel_values(s);
  return !v.empty() && v.back() <= 0.0f;
}

bool path_has_knots(const vector::Path& p) {
  for (const auto& sp : p.subpaths)
    if (!sp.knots.empty()) return true;
  return false;
}

bool stroke_visible(const vector::ShapeContent& shape) {
  return shape.stroke && shape.stroke->width > 0.0f;
}

}  // namespace

geom::Rect floor_box(double x0, double y0, double x1, double y1) {
  return {floor32(x0), floor32(y0), floor32(x1), floor32(y1)};
}

bool effects_active(const doc::Layer& layer) { return doc::effects_visible(layer.effects); }

// The pointer refers into the layer itself, so it lasts only while the layer and its cache stay in
// place.
const raster::Surface* layer_surface(const doc::Layer& layer) {
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Raster: return &std::get<raster::Surface>(layer.content);
    case doc::LayerKind::Text: {
      const auto& c = std::get<doc::TextContent>(layer.content).cache;
      return c ? &*c : nullptr;
    }
    case doc::LayerKind::Shape: {
      const auto& c = std::get<vector::ShapeContent>(layer.content).cache;
      return c ? &*c : nullptr;
    }
    case doc::LayerKind::Smart: {
      const auto& c = std::get<doc::SmartObject>(layer.content).cache;
      return c ? &*c : nullptr;
    }
    default: return nullptr;
  }
}

const raster::Surface* plain_layer_surface(const doc::Layer& layer, const doc::Document& document) {
  if (!layer.visible || layer.opacity < 1.0f || layer.fill_opacity < 1.0f || layer.mask) return nullptr;
  if (layer.vector_mask && layer.vector_mask->enabled) return nullptr;
  // Stricter than effects_active: disabled items or a raw PSD effect block are enough to refuse.
  if (!layer.effects.items.empty() || layer.effects.psd_raw) return nullptr;
  if (layer.blend != color::BlendMode::Normal && layer.blend != color::BlendMode::PassThrough) return nullptr;
  if (channel_restriction_weights(layer, document.mode) || layer_has_blend_if(layer, document.mode)) return nullptr;
  const auto* surface = std::get_if<raster::Surface>(&layer.content);
  const raster::PixelFormat format = doc::layer_format_for(document.mode, document.depth);
  if (!surface || surface->format.sample != format.sample || surface->format.mode != format.mode) return nullptr;
  return surface;
}

// Bounds of the layer's own pixels, without effects or masks. The layer's own visible flag is not
// tested, but a group leaves out hidden children. `canvas` matters only for fill layers, which
// cover it whole.
geom::Rect layer_bounds(const doc::Layer& layer, const geom::Rect& canvas) {
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Group: {
      const auto& g = *layer.group();
      if (g.artboard) return g.artboard->rect;
      geom::Rect r;
      // Marks the first child with pixels, so the default rectangle is not joined into the union.
      bool have = false;
      for (const auto& child : g.children) {
        if (!child.visible) continue;
        const geom::Rect b = layer_bounds(child, canvas);
        if (b.empty()) continue;
        r = have ? geom::rect_union(r, b) : b;
        have = true;
      }
      return r;
    }
    case doc::LayerKind::Fill: return canvas;
    case doc::LayerKind::Adjustment: return {};
    case doc::LayerKind::Shape: {
      const auto& shape = std::get<vector::ShapeContent>(layer.content);
      const geom::Rect s = shape.cache ? nonzero_bounds(*shape.cache) : geom::Rect{};
      if (stroke_visible(shape)) return s;
      if (shape.fill && path_has_knots(shape.path) && !shape.path.inverted) {
        if (auto pb = vector::path_bounds(shape.path)) {
          const geom::Rect p = floor_box(pb->x0, pb->y0, pb->x1, pb->y1);
          // With effects on, a filled shape without a visible stroke also counts its path's box,
          // which gives the effects an area even when no rendering is cached. Otherwise the
          // rendered pixels alone decide.
          if (!p.empty() && effects_active(layer)) return s.empty() ? p : geom::rect_union(s, p);
        }
      }
      return s;
    }
    default: {
      const raster::Surface* s = layer_surface(layer);
      return s ? nonzero_bounds(*s) : geom::Rect{};
    }
  }
}

// True when nothing shows outside what layer_bounds reports. One visible child with a
// non-transparent default makes the whole group unbounded. Layers without a surface count as
// bounded, fills included, because layer_bounds gives those the full canvas.
bool content_is_bounded(const doc::Layer& layer) {
  if (const auto* g = layer.group()) {
    for (const auto& child : g->children)
      if (child.visible && !content_is_bounded(child)) return false;
    return true;
  }
  const raster::Surface* s = layer_surface(layer);
  return s ? default_transparent(*s) : true;
}

std::optional<geom::Rect> layer_content_bounds(const doc::Layer& layer, const geom::Rect& rect) {
  if (!content_is_bounded(layer)) return std::nullopt;
  geom::Rect b;
  const auto* g = layer.group();
  // Plain groups are walked here instead of through layer_bounds, so that each child's own effects
  // widen its box before the union. An artboard group takes the other path and uses its artboard
  // rectangle.
  if (g && !g->artboard) {
    bool have = false;
    for (const auto& child : g->children) {
      if (!child.visible) continue;
      auto cb = layer_content_bounds(child, rect);
      if (!cb) return std::nullopt;
      if (cb->empty()) continue;
      b = have ? geom::rect_union(b, *cb) : *cb;
      have = true;
    }
  } else if (doc::layer_kind(layer.content) == doc::LayerKind::Adjustment) {
    return geom::Rect{};
  } else {
    // Passing `rect` as the canvas makes a fill layer cover exactly the area asked about.
    b = layer_bounds(layer, rect);
  }
  // Must come before the growth, which could otherwise turn an empty box into a real area.
  if (b.empty()) return geom::Rect{};
  const int32_t e = effects_active(layer) ? effects_extent(layer) : 0;
  // Bounds 10..20 with an effect extent of 5 grow to 5..25; a `rect` of 0..22 then cuts them to
  // 5..22.
  const geom::Rect grown = geom::rect_grown(b, e);
  const geom::Rect r{std::max(grown.x0, rect.x0), std::max(grown.y0, rect.y0), std::min(grown.x1, rect.x1),
                     std::min(grown.y1, rect.y1)};
  return r.empty() ? geom::Rect{} : r;
}

// Answers true only when the layer surely draws nothing in `rect`; a false merely costs work.
// Effects are tested first because they can paint where the layer has no pixels of its own.
bool layer_can_be_skipped(const doc::Layer& layer, const geom::Rect& rect) {
  if (effects_active(layer)) {
    if (!content_is_bounded(layer)) return false;
    // The unbounded canvas keeps a fill layer's box from ending at the tile being tested.
    const geom::Rect b = layer_bounds(layer, kUnboundedRect);
    return !meets(geom::rect_grown(b, effects_extent(layer)), rect);
  }
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Group:
    case doc::LayerKind::Adjustment:
    case doc::LayerKind::Fill: return false;
    default: break;
  }
  const raster::Surface* s = layer_surface(layer);
  if (!s) return true;
  // Any stored tile in `rect` prevents skipping, without looking at its pixels. With no tile
  // there, only the default value can show, so it must be transparent.
  if (raster::has_tiles_in_rect(*s, rect)) return false;
  return default_transparent(*s);
}

// Serves as a layout box for fills, not as a visibility test: masks that leave nothing inside
// `rect` do not shrink it to empty. A gradient that is not aligned takes the whole `rect`,
// whatever the masks.
geom::Rect layer_visible_bounds(const doc::Layer& layer, const geom::Rect& rect) {
  if (const auto* fill = std::get_if<vector::Fill>(&layer.content)) {
    if (const auto* g = std::get_if<vector::Fill::Gradient>(&fill->value); g && !g->align) return rect;
  }
  geom::Rect r = rect;
  if (layer.mask && layer.mask->enabled) {
    const std::vector<float> d = raster::default_pixel_values(layer.mask->surface);
    // Only a mask that is 0 by default can narrow the box; any other also reveals the area outside
    // its stored pixels.
    if (!d.empty() && d[0] <= 0.0f) {
      const geom::Rect n = geom::rect_intersect(nonzero_bounds(layer.mask->surface), r);
      if (!n.empty()) r = n;
    }
  }
  if (layer.vector_mask && layer.vector_mask->enabled && !layer.vector_mask->path.inverted) {
    if (auto pb = vector::path_bounds(layer.vector_mask->path)) {
      // Rounds outwards to take in partly covered edge pixels: 0.5..10.2 becomes 0..11.
      const geom::Rect p{floor32(pb->x0), floor32(pb->y0), ceil32(pb->x1), ceil32(pb->y1)};
      const geom::Rect n = geom::rect_intersect(p, r);
      if (!n.empty()) r = n;
    }
  }
  return r;
}

// A true answer lets what lies below go undrawn, so every doubtful case has to return false.
bool fill_layer_hides_below(const doc::Layer& layer, raster::ColorMode mode) {
  const auto* fill = std::get_if<vector::Fill>(&layer.content);
  if (!fill) return false;
  bool opaque = false;
  if (const auto* s = std::get_if<vector::Fill::Solid>(&fill->value)) {
    opaque = s->color.alpha >= 1.0f;
  } else if (const auto* g = std::get_if<vector::Fill::Gradient>(&fill->value)) {
    // A gradient without colour stops is not opaque. Colour stops and opacity stops can each let
    // the backdrop through, so both lists must be fully opaque.
    opaque = !g->stops.empty();
    for (const auto& st : g->stops) opaque = opaque && st.color.alpha >= 1.0f;
    for (const auto& st : g->opacity_stops) opaque = opaque && st.opacity >= 1.0f;
  }
  if (!opaque) return false;
  if (layer.fill_cache && vector::compare_fill(layer.fill_cache->fill, *fill)) return false;
  if (!layer.visible || layer.clipped || layer.blend != color::BlendMode::Normal) return false;
  // The negated comparisons make a NaN opacity count as not opaque.
  if (!(layer.opacity >= 1.0f) || !(layer.fill_opacity >= 1.0f)) return false;
  if (layer.mask && layer.mask->enabled) return false;
  if (layer.vector_mask && layer.vector_mask->enabled) return false;
  if (effects_active(layer)) return false;
  // Any excluded bit refuses here, even one that channel_restriction_weights would ignore in this
  // mode.
  if (layer.excluded_channels != 0) return false;
  // Has to list the same modes as the Blend If code. A mode added only there would let a fill with
  // active ranges hide layers that should show through.
  const bool blend_if_mode = mode == raster::ColorMode::Grayscale || mode == raster::ColorMode::Rgb ||
                             mode == raster::ColorMode::Duotone;
  if (blend_if_mode && !doc::blend_if_is_default(layer.blend_if)) return false;
  return true;
}

}  // namespace qv::compose
