// Fills, shape parts and mask coverage.
#include "compose/coverage.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "color/display_convert.hpp"
#include "compose/bounds.hpp"
#include "compose/gradient.hpp"
#include "compose/mask.hpp"
#include "compose/pattern.hpp"
#include "compose/placement.hpp"
#include "compose/shape.hpp"
#include "raster/pixel_format.hpp"

namespace qv::compose {

namespace {

// Cells are found by the address of the VectorMask, so a mask must stay where it is for as long as
// the context is in use. The lock covers only the lookup; the costly preparation runs under the
// cell's own once flag, so that tiles needing different masks do not hold each other up.
const PreparedVectorMask& prepared_mask(const vector::VectorMask& vm, const CompositeContext& ctx) {
  std::shared_ptr<VectorMaskCell> cell;
  {
    std::lock_guard lock(ctx.vector_masks->mutex);
    auto& slot = ctx.vector_masks->cells[&vm];
    if (!slot) slot = std::make_shared<VectorMaskCell>();
    // This copy keeps a handle on the cell after the lock is released, when the map's slot may no
    // longer be touched.
    cell = slot;
  }
  // Filled outside the lock, once; other tiles needing the same mask wait here.
  std::call_once(cell->once, [&] { cell->mask = vector::mask_coverage_source(vm); });
  // The cell stays in the context's map, which outlives every tile.
  return cell->mask;
}

RgbaBuffer read_surface_rgba(const raster::Surface& s, const geom::Rect& rect) {
  RgbaBuffer b(rect);
  if (!b.pixels.empty()) color::read_region_rgba(s, rect, b.pixels);
  return b;
}

}  // namespace

// A pixel mask's feather must be finite and above 0 to count, so NaN and infinity leave it
// unfeathered here; a vector mask's feather is judged after effective_feather.
bool layer_mask_feathered(const doc::Layer& layer) {
  const bool pixel = layer.mask && layer.mask->enabled && std::isfinite(layer.mask->feather) && layer.mask->feather > 0.0f;
  const bool vec = layer.vector_mask && layer.vector_mask->enabled && effective_feather(layer.vector_mask->feather) > 0.0f;
  return pixel || vec;
}

// Feathered masks are rasterized for the whole canvas and cropped to `rect`. Otherwise the vector
// mask and the pixel mask are evaluated for `rect` alone and multiplied. When rasterizing gives
// nothing, the unfeathered path answers instead.
Coverage layer_coverage(const doc::Layer& layer, const geom::Rect& rect, const CompositeContext& ctx) {
  if (layer_mask_feathered(layer)) {
    if (auto m = rasterize_layer_mask(layer, ctx.canvas)) {
      std::vector<float> out;
      // If the region cannot be read from the raster, the coverage is 0 throughout and the layer
      // is hidden in this rectangle.
      if (raster::read_region_into(*m, rect, out)) return out;
      return std::vector<float>(checked_pixel_count(rect), 0.0f);
    }
  }
  Coverage v;
  if (layer.vector_mask) {
    const auto cov = vector::mask_source_coverage(prepared_mask(*layer.vector_mask, ctx), rect);
    v.emplace(cov.begin(), cov.end());
  }
  Coverage p;
  if (layer.mask && layer.mask->enabled) {
    p.emplace();
    doc::read_mask_region(*layer.mask, rect, *p);
  }
  // Two masks multiply: 0.5 in one and 0.5 in the other reveal 0.25. One mask alone passes through
  // as it is, and with neither the result stays disengaged, which callers must not confuse with an
  // all-zero plane.
  if (p && v) {
    const size_t n = std::min(p->size(), v->size());
    for (size_t i = 0; i < n; ++i) (*p)[i] *= (*v)[i];
    return p;
  }
  return p ? p : v;
}

RgbaBuffer render_fill(const vector::Fill& fill, const geom::Rect& rect, const geom::Rect& box,
                       const PatternCache* patterns) {
  if (std::holds_alternative<vector::Fill::Gradient>(fill.value)) return render_gradient_fill(fill, rect, box);
  if (const auto* p = std::get_if<vector::Fill::Pattern>(&fill.value)) {
    RgbaBuffer out(rect);
    const PatternTileRef tile = patterns ? render_pattern_tile(*patterns, p->id, p->name) : nullptr;
    if (!tile || out.pixels.empty()) return out;
    const Placement pl = new_placement(box, p->link, p->phase.x, p->phase.y, p->scale, p->angle);
    size_t j = 0;
    for (int32_t y = rect.y0; y < rect.y1; ++y) {
      for (int32_t x = rect.x0; x < rect.x1; ++x, ++j) {
        // Samples are taken at pixel centres, so pixel (0, 0) asks for the pattern at (0.5, 0.5).
        const auto c = sample_placed(*tile, pl, x + 0.5, y + 0.5);
        std::copy(c.begin(), c.end(), out.px(j));
      }
    }
    return out;
  }
  RgbaBuffer out(rect);
  if (const auto* s = std::get_if<vector::Fill::Solid>(&fill.value)) {
    const color::Rgb rgb = color::color_to_rgb(s->color);
    const float px[4] = {rgb[0], rgb[1], rgb[2], s->color.alpha};
    if (px[0] == 0 && px[1] == 0 && px[2] == 0 && px[3] == 0) return out;
    for (size_t j = 0; j < out.pixel_count(); ++j) std::copy(px, px + 4, out.px(j));
  }
  return out;
}

raster::PixelFormat fill_layer_format(const CompositeContext& ctx) {
  return doc::layer_format_for(ctx.color_mode, ctx.sample_type);
}

bool shown_unchanged(raster::PixelFormat format) {
  return format.mode == raster::ColorMode::Rgb && format.sample == raster::SampleType::F32;
}

// The detour through bytes is the point: encoding and decoding bring in the rounding of the
// format's sample type. The arrays have room for five samples of up to four bytes each.
color::Rgba shown_in_format(const color::Rgba& rgba, raster::PixelFormat format) {
  if (shown_unchanged(format)) return rgba;
  const color::PixelSamples s = color::rgba_to_pixel(format, rgba);
  std::array<uint8_t, 5 * 4> stored{};
  std::array<float, 5> back{};
  raster::encode_samples(format, s.span(), stored);
  raster::decode_run(format.sample, stored.data(), back.data(), s.count);
  return color::pixel_to_rgba(format, {back.data(), s.count});
}

void show_in_format(RgbaBuffer& buffer, raster::PixelFormat format) {
  if (shown_unchanged(format)) return;
  // Runs of equal paint (a solid fill, the flat stretches of a gradient or pattern) convert once.
  color::Rgba last{}, shown{};
  // The first pixel must convert even when it equals the zeroed `last`. Comparing bits rather than
  // values lets a run of identical NaN pixels still count as equal.
  bool have = false;
  for (size_t j = 0; j < buffer.pixel_count(); ++j) {
    float* p = buffer.px(j);
    const color::Rgba c{p[0], p[1], p[2], p[3]};
    if (!have || std::bit_cast<std::array<uint32_t, 4>>(c) != std::bit_cast<std::array<uint32_t, 4>>(last)) {
      last = c, shown = shown_in_format(c, format), have = true;
    }
    std::copy(shown.begin(), shown.end(), p);
  }
}

RgbaBuffer render_fill_layer(const doc::Layer& layer, const vector::Fill& fill, const geom::Rect& rect,
                             const CompositeContext& ctx) {
  RgbaBuffer out = render_fill(fill, rect, layer_visible_bounds(layer, ctx.canvas), ctx.patterns);
  show_in_format(out, fill_layer_format(ctx));
  return out;
}

// Both parts are rendered over the canvas and then cropped to `rect`. The mask coverage travels
// beside them, because fill and stroke have to be joined before the mask is applied.
std::optional<ShapeParts> render_shape_parts(const doc::Layer& layer, const geom::Rect& rect,
                                             const CompositeContext& ctx) {
  const auto* shape = std::get_if<vector::ShapeContent>(&layer.content);
  if (!shape || !shape->stroke) return std::nullopt;
  auto surfaces = render_shape_surfaces(*shape, ctx.canvas, ctx.patterns);
  if (!surfaces) return std::nullopt;
  return ShapeParts{read_surface_rgba(surfaces->first, rect), read_surface_rgba(surfaces->second, rect),
                    layer_coverage(layer, rect, ctx)};
}

}  // namespace qv::compose
