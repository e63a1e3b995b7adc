// Compositor entry points.
#include "compose/composite.hpp"

#include <tbb/task_arena.h>

#include <bit>

#include "color/display_transform.hpp"
#include "compose/bounds.hpp"
#include "compose/coverage.hpp"
#include "compose/effects.hpp"
#include "compose/fx_maps.hpp"
#include "compose/layer_list.hpp"
#include "compose/pattern.hpp"
#include "compose/pixel.hpp"
#include "compose/tiles.hpp"

namespace qv::compose {

RgbaBuffer composite_with_context(const doc::Document& document, const geom::Rect& rect, int32_t tile_edge,
                                  const CompositeContext& ctx) {
  const int32_t T = std::max(tile_edge, 1);
  color::DisplayTransformRef transform = document_display_transform(document);
  const bool lab = document.mode == raster::ColorMode::Lab;
  if (rect.empty()) {
    RgbaBuffer empty;
    empty.rect = rect;
    return empty;
  }
  if (rect.width() <= T && rect.height() <= T) {
    // Isolated like every tile of the pool: a caller on a pool worker must not pick up unrelated work
    // inside the tile's own parallel loops while the document's colour state is installed.
    return tbb::this_task_arena::isolate([&] {
      const color::DisplayTransformScope scope(std::move(transform));
      return composite_tile(document, rect, lab, ctx);
    });
  }
  return composite_tiled(document, rect, T, std::move(transform), lab, ctx);
}

RgbaBuffer composite_region(const doc::Document& document, const geom::Rect& rect, int32_t tile_edge) {
  const PatternCache patterns = new_pattern_cache(document.patterns);
  const CompositeContext ctx = new_composite_context(document, &patterns);
  return composite_with_context(document, rect, tile_edge, ctx);
}

RgbaBuffer composite_document(const doc::Document& document) {
  return composite_region(document,
                          {0, 0, static_cast<int32_t>(std::min<uint32_t>(document.width, INT32_MAX)),
                           static_cast<int32_t>(std::min<uint32_t>(document.height, INT32_MAX))});
}

namespace {

CompositeContext single_layer_context(const geom::Rect& rect) {
  CompositeContext ctx;
  ctx.exposure_gamma_set = false;
  ctx.exposure_gamma = 1.732f;
  ctx.canvas = rect;
  ctx.light = doc::GlobalLight{120.0f, 30.0f};
  ctx.sample_type = raster::SampleType::F32;
  ctx.color_mode = raster::ColorMode::Rgb;
  return ctx;
}

}  // namespace

RgbaBuffer render_layer_region(const doc::Layer& layer, const geom::Rect& rect) {
  RgbaBuffer out(rect);
  if (rect.empty() || !layer.visible) return out;
  const PatternCache patterns = new_pattern_cache({});
  CompositeContext ctx = single_layer_context(rect);
  ctx.patterns = &patterns;
  doc::Layer alone = layer;
  alone.clipped = false;
  const LabDocumentScope lab(false);
  composite_layer_list(std::span<const doc::Layer>(&alone, 1), out, ctx);
  return out;
}

RgbaBuffer render_fill_layer_region(const doc::Layer& layer, const vector::Fill& fill, const geom::Rect& rect,
                                    std::span<const doc::Pattern> patterns) {
  const PatternCache cache = new_pattern_cache(patterns);
  return render_fill(fill, rect, layer_visible_bounds(layer, rect), &cache);
}

std::vector<float> gpu_layer_shape(const doc::Document& document, const doc::Layer& layer,
                                   const geom::Rect& rect) {
  const PatternCache patterns = new_pattern_cache(document.patterns);
  const CompositeContext ctx = new_composite_context(document, &patterns);
  return layer_shape(layer, rect, ctx);
}

std::optional<std::array<float, 4>> stroke_gradient_frame(const doc::Document& document,
                                                          const doc::Layer& layer,
                                                          const doc::StrokeFx& stroke) {
  if (!std::holds_alternative<vector::Gradient>(stroke.paint.value) || !effects_active(layer))
    return std::nullopt;
  // The effect maps key their boxes by how far the stroke reaches outside the layer's outline, and the
  // renderer looks them up by that reach; the lookup here must use the same key or it would find the
  // box of another stroke (an Inside stroke of size s is not an Outside one of size s).
  float reach = 0.0f;
  if (stroke.position == doc::StrokePosition::Outside) reach = stroke.size;
  if (stroke.position == doc::StrokePosition::Center) reach = 0.5f * stroke.size;
  const PatternCache patterns = new_pattern_cache(document.patterns);
  const CompositeContext ctx = new_composite_context(document, &patterns);
  const auto maps = layer_fx_maps(layer, ctx);
  if (!maps) return std::nullopt;
  for (const StrokeBox& b : maps->stroke_boxes)
    if (std::bit_cast<uint32_t>(b.reach) == std::bit_cast<uint32_t>(reach))
      return std::array<float, 4>{static_cast<float>(b.box.x0), static_cast<float>(b.box.y0),
                                  static_cast<float>(b.box.x1), static_cast<float>(b.box.y1)};
  return std::nullopt;
}

}  // namespace qv::compose
