// Layer tree walks, the whole-pixel surface transform of canvas rotations and flips, and lookups of
// layers and their pixels by id.
#include "edit/layers/walk.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_map>

#include "compose/bounds.hpp"
#include "compose/shape.hpp"
#include "doc/clone.hpp"
#include "doc/tree.hpp"
#include "edit/smart/object.hpp"
#include "edit/type_edits.hpp"
#include "vector/shape_render.hpp"

namespace qv::edit {

using namespace engine;
namespace {

// Gathers pointers into the tree rather than copies. They stay good only while no layer, frame
// list or cache is added, removed or replaced, so callers may change the surfaces but not the
// structure.
void collect_surfaces(std::span<doc::Layer> layers, bool include_masks, std::vector<LayerSurface>& out) {
  for (doc::Layer& layer : layers) {
    if (layer.mask && include_masks) out.push_back({&layer.mask->surface, true});
    if (layer.fill_cache) out.push_back({&layer.fill_cache->surface, false});
    // Video frames are pixels of the layer as much as its surface is: they follow it.
    if (layer.video)
      for (raster::Surface& frame : layer.video->frames) out.push_back({&frame, false});
    // Content types that match no branch add nothing. A new type that holds pixels needs a branch
    // here, or canvas rotations and flips would leave its pixels unturned.
    std::visit(
        [&](auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, raster::Surface>) {
            out.push_back({&c, false});
          } else if constexpr (std::is_same_v<T, doc::GroupContent>) {
            collect_surfaces(c.children, include_masks, out);
          } else if constexpr (std::is_same_v<T, doc::TextContent> ||
                               std::is_same_v<T, vector::ShapeContent>) {
            if (c.cache) out.push_back({&*c.cache, false});
          } else if constexpr (std::is_same_v<T, doc::SmartObject>) {
            if (c.cache) out.push_back({&*c.cache, false});
            if (c.filter_mask && include_masks) out.push_back({&c.filter_mask->surface, true});
          }
        },
        layer.content);
  }
}

}  // namespace

void for_each_layer(std::span<doc::Layer> layers, const std::function<void(doc::Layer&)>& visit) {
  for (doc::Layer& layer : layers) {
    // The visitor runs before the group is looked up, so if it changes a group's children, the
    // changed children are the ones walked. It must not add or remove layers in the list that is
    // being walked.
    visit(layer);
    if (doc::GroupContent* g = layer.group()) for_each_layer(g->children, visit);
  }
}

std::vector<LayerSurface> layer_surfaces(std::span<doc::Layer> layers, bool include_masks) {
  std::vector<LayerSurface> out;
  collect_surfaces(layers, include_masks, out);
  return out;
}

void for_each_layer_surface(std::span<doc::Layer> layers, bool include_masks,
                            const std::function<void(raster::Surface&, bool is_mask)>& visit) {
  const std::vector<LayerSurface> surfaces = layer_surfaces(layers, include_masks);
  // The surfaces are listed first so that each has an index to hand out to a thread. `visit` is
  // called from several threads at once in no fixed order, so whatever it shares between calls
  // must allow that. The call returns when all surfaces are done.
  tbb::parallel_for(size_t{0}, surfaces.size(), [&](size_t i) { visit(*surfaces[i].surface, surfaces[i].is_mask); });
}

void transform_layer_surfaces(std::span<doc::Layer> layers, const raster::Orientation& orientation) {
  // Masks are included so that they stay aligned with the pixels they cover.
  for_each_layer_surface(layers, true, [&](raster::Surface& s, bool) { s = raster::transform_surface(s, orientation); });
}

// The static is built on the first call, which the language makes thread-safe, and lives until the
// program ends, so the returned reference can be kept.
const LiveLayerRenderers& default_live_layer_renderers() {
  // A text layer that cannot be drawn again (too large) keeps the pixels it had.
  static const LiveLayerRenderers renderers{
      [](const doc::Document& document, doc::TextContent& text) { (void)render_text_layer(document, text); },
      render_smart_object};
  return renderers;
}

void refresh_live_layers(const doc::Document& document, std::span<doc::Layer> layers,
                         bool include_text_and_smart, const LiveLayerRenderers& renderers) {
  for (doc::Layer& layer : layers) {
    if (doc::GroupContent* g = layer.group()) {
      // The flag and the renderers are passed down unchanged, so nested layers follow the same
      // rules as top-level ones.
      refresh_live_layers(document, g->children, include_text_and_smart, renderers);
    } else if (auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) {
      const geom::Rect canvas = doc::canvas_rect(document);
      // Shapes are tested before the flag and are therefore redrawn even when text and smart
      // objects are left alone.
      shape->cache =
          compose::rasterize_shape(*shape, doc::layer_format_for(document.mode, document.depth), canvas, document.patterns);
    } else if (!include_text_and_smart) {
      continue;
    } else if (auto* text = std::get_if<doc::TextContent>(&layer.content)) {
      if (renderers.text) renderers.text(document, *text);
    } else if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) {
      // Calling an empty std::function throws, hence the test here and the one for text.
      if (!renderers.smart) continue;
      // Two layers to unwrap: `rendered` tells whether the call succeeded, `*rendered` whether it
      // produced a surface, and `**rendered` is that surface.
      auto rendered = renderers.smart(document, *smart);
      // A failed or empty render keeps the old pixels; it never stops the walk.
      if (rendered && *rendered) smart->cache = std::move(**rendered);
    }
  }
}

void panel_order_layer_ids(std::span<const doc::Layer> layers, std::vector<uint64_t>& out) {
  // Counting down with the test before the decrement ends cleanly at 0 and copes with an empty
  // list, though size_t cannot go below zero. Stored bottom to top as 1, 2, 5, with 2 an expanded
  // group holding 3, 4, the ids come out as 5, 2, 4, 3, 1.
  for (size_t i = layers.size(); i-- > 0;) {
    const doc::Layer& layer = layers[i];
    out.push_back(layer.id);
    if (const doc::GroupContent* g = layer.group(); g && g->expanded) panel_order_layer_ids(g->children, out);
  }
}

const raster::Surface* layer_pixel_surface(const doc::Layer& layer) {
  return compose::layer_surface(layer);
}

base::expected<std::vector<doc::Layer>, CommandError> clone_layers_by_id(const doc::Document& document,
                                                                         std::span<const doc::LayerId> ids) {
  std::vector<doc::Layer> out;
  out.reserve(ids.size());
  // An id given twice is cloned twice, so the result lines up with `ids` index by index. A failure
  // discards the copies made so far.
  for (doc::LayerId id : ids) {
    const doc::Layer* layer = doc::find_layer(document, id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(id));
    out.push_back(doc::clone_layer(*layer));
  }
  return out;
}

base::expected<std::vector<const raster::Surface*>, CommandError> layer_pixels_by_id(
    const doc::Document& document, std::span<const doc::LayerId> ids) {
  std::vector<const raster::Surface*> out;
  out.reserve(ids.size());
  for (doc::LayerId id : ids) {
    const doc::Layer* layer = doc::find_layer(document, id);
    // A missing layer and a layer without pixels both end as a null pointer and so give the same
    // error. The pointers handed out refer into `document` and are good only while its layers stay
    // as they are.
    const raster::Surface* pixels = layer ? layer_pixel_surface(*layer) : nullptr;
    if (!pixels) return base::unexpected(CommandError::no_such_layer(id));
    out.push_back(pixels);
  }
  return out;
}

base::expected<std::vector<raster::Surface>, CommandError> clone_layer_pixels_by_id(
    const doc::Document& document, std::span<const doc::LayerId> ids) {
  // Resolving the ids first means that a bad id fails before any surface is copied.
  auto refs = layer_pixels_by_id(document, ids);
  if (!refs) return base::unexpected(std::move(refs.error()));
  std::vector<raster::Surface> out;
  out.reserve(refs->size());
  for (const raster::Surface* s : *refs) out.push_back(*s);
  return out;
}

}  // namespace qv::edit
