/*
 * Turns a layer into an embedded smart object. A clone of the layer goes into a document of its
 * own, which is rendered once, trimmed to the pixels found and encoded; the new layer holds the
 * encoded bytes and keeps the rendering as its cache. Opacity, visibility, clipping and locks are
 * reset on the clone and carried by the new layer, so they take effect once. The trimmed rectangle
 * ties the rest together: it gives the contents their size, the clone its shift and the new layer
 * the transform that undoes that shift. The source document is only read, and the caller places
 * the result.
 */
#include "edit/smart/convert.hpp"

#include <memory>
#include <string>
#include <utility>

#include "algo/resample.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "compose/bounds.hpp"
#include "doc/clone.hpp"
#include "doc/tree.hpp"
#include "edit/layers/composite_surface.hpp"
#include "edit/layers/edits.hpp"
#include "edit/smart/object.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using engine::CommandError;

namespace {

// Effects can reach this far beyond a layer's own pixels; the conversion renders that much around it.
constexpr int32_t kEffectsMargin = 256;

bool has_active_effects(const doc::Layer& layer) { return layer.effects.enabled && !layer.effects.items.empty(); }

bool is_smart(const doc::Layer& layer) { return doc::layer_kind(layer.content) == doc::LayerKind::Smart; }

}  // namespace

// A group is the union of its children, so a single Fill or Adjustment child stretches it to the
// whole canvas. A layer without a surface gives an empty rectangle.
geom::Rect layer_kind_bounds(const doc::Layer& layer, const geom::Rect& canvas) {
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Group: {
      geom::Rect out;
      for (const doc::Layer& child : std::get<doc::GroupContent>(layer.content).children)
        out = geom::rect_union(out, layer_kind_bounds(child, canvas));
      return out;
    }
    case doc::LayerKind::Adjustment:
    case doc::LayerKind::Fill:
      return canvas;
    default: {
      const raster::Surface* s = compose::layer_surface(layer);
      return s ? raster::surface_content_bounds(*s) : geom::Rect{};
    }
  }
}

// Tests the layer itself, then its descendants depth first, stopping at the first match. Only
// groups are entered, not the contents of a smart object.
bool any_in_subtree(const doc::Layer& layer, const std::function<bool(const doc::Layer&)>& test) {
  if (test(layer)) return true;
  if (const auto* group = std::get_if<doc::GroupContent>(&layer.content))
    for (const doc::Layer& child : group->children)
      if (any_in_subtree(child, test)) return true;
  return false;
}

base::expected<doc::Layer, CommandError> convert_layer_to_smart_object(const doc::Document& document,
                                                                        const doc::Layer& layer) {
  const geom::Rect canvas = doc::canvas_rect(document);
  const bool background = doc::is_background_layer(document.layers, layer);

  doc::Layer inner = doc::clone_layer(layer);
  inner.visible = true;
  inner.opacity = 1.0f;
  inner.locks = {};
  inner.clipped = false;
  // A pass-through group keeps its mode inside the contents, while the new layer, which is no
  // group, gets Normal in its place at the end.
  const bool pass_through_group =
      doc::layer_kind(inner.content) == doc::LayerKind::Group && inner.blend == color::BlendMode::PassThrough;
  if (!pass_through_group) inner.blend = color::BlendMode::Normal;
  if (background) inner.name = "Layer 0";

  doc::Document contents = doc::new_document(layer.name + ".qvdoc", document.width, document.height, document.mode,
                                             document.depth);
  contents.resolution_dpi = document.resolution_dpi;
  contents.icc_profile = document.icc_profile;
  contents.global_light = document.global_light;
  // Pattern fills and overlays inside the layer look their patterns up by id in the document.
  contents.patterns = document.patterns;
  if (any_in_subtree(layer, is_smart)) contents.metadata.psd_global_blocks = document.metadata.psd_global_blocks;
  contents.layers.push_back(std::move(inner));

  const int32_t margin = any_in_subtree(layer, has_active_effects) ? kEffectsMargin : 0;
  const geom::Rect b = layer_kind_bounds(layer, canvas);
  // The union with the canvas takes in pixels lying outside it. With a canvas from 0 to 1000 and
  // pixels from -50 to 200, the span is -50 to 1000, and active effects widen it to -306 to 1256.
  geom::Rect region = b.empty() ? canvas : (canvas.empty() ? b : geom::rect_union(b, canvas));
  region = geom::rect_grown(region, margin);

  // The rendering is kept twice (cache and contents-cache entry share tiles), so one copy is the cost.
  const raster::PixelFormat format = doc::layer_pixel_format(document);
  // The multiplication is checked because a wrapped product could look small and pass the memory
  // test below.
  const auto bytes = base::checked_mul(region.area(), static_cast<uint64_t>(raster::bytes_per_pixel(format)));
  if (!bytes) return base::unexpected(CommandError::failed("the layer is too large to convert"));
  if (auto short_of = base::memory_shortfall("Convert to Smart Object", *bytes))
    return base::unexpected(CommandError::failed(*short_of));

  // Rendering has to come before the shift below, since the region is still in the source
  // document's coordinates.
  raster::Surface rendered = composite_rect_to_surface(contents, region, format);
  // Measured on the rendering, so effects that reach past the layer's own pixels are included.
  const geom::Rect t = raster::surface_content_bounds(rendered);
  if (t.empty()) return base::unexpected(CommandError::failed("the layer is empty, so there is nothing to convert"));
  raster::Surface cache = algo::crop_surface(rendered, t);
  // Frees the full-size rendering before encoding; from here on only the trimmed copy is needed.
  rendered = raster::Surface{};

  // Moves the trimmed corner to the contents' origin. For a rectangle from (30, 40) to (130, 90)
  // the shift is -30, -40, the contents become 100 by 50, and the transform set below translates
  // by (30, 40).
  translate_layer(contents.layers.front(), -t.x0, -t.y0);
  translate_layer_vectors(contents, contents.layers.front(), -t.x0, -t.y0);
  contents.width = static_cast<uint32_t>(t.width());
  contents.height = static_cast<uint32_t>(t.height());

  auto encoded = encode_smart_contents(contents);
  if (!encoded) return base::unexpected(std::move(encoded.error()));
  auto blob = std::make_shared<const std::vector<uint8_t>>(std::move(*encoded));

  // Stores the rendering, moved to the origin, under the key of these bytes and this format. This
  // must precede the moves of the blob and the cache below, as it reads both.
  contents_cache_insert(contents_key(*blob, std::nullopt, format),
                        ContentsValue{std::make_shared<const raster::Surface>(
                                          raster::offset_surface(cache, -t.x0, -t.y0)),
                                      geom::Rect{0, 0, t.x1 - t.x0, t.y1 - t.y0}},
                        document.id);

  doc::SmartObject smart;
  smart.source = doc::SmartSource::Embedded{contents.name, std::move(blob)};
  smart.transform = geom::Affine::translate(t.x0, t.y0);
  smart.filters_enabled = true;
  smart.cache = std::move(cache);

  doc::Layer out = doc::new_layer(background ? "Layer 0" : layer.name, std::move(smart));
  out.opacity = layer.opacity;
  out.visible = layer.visible;
  out.clipped = layer.clipped;
  out.label = layer.label;
  out.locks = background ? doc::Locks{} : layer.locks;
  // The clone kept its fill opacity, which is therefore already in the rendering; repeating it
  // here would apply it twice.
  out.fill_opacity = 1.0f;
  out.blend = layer.blend == color::BlendMode::PassThrough ? color::BlendMode::Normal : layer.blend;
  return out;
}

}  // namespace qv::edit
