// Walks over a layer tree for the whole-image and navigation commands: re-rendering layers whose pixels
// derive from something else, turning every surface a tree holds by one canvas rotation or flip, and
// listing layer ids in the order of the Layers panel's rows. All of them take a slice as stored (bottom-most
// layer first) and recurse into groups.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

// `visit` on every layer of the tree in list order, a group right before its children.
void for_each_layer(std::span<doc::Layer> layers, const std::function<void(doc::Layer&)>& visit);

// One pixel surface of a layer tree, and whether it is a mask (a layer mask or a smart-filter mask).
struct LayerSurface {
  raster::Surface* surface = nullptr;
  bool is_mask = false;
};

// Every pixel surface a layer tree holds, layer by layer in list order, a group's children after the
// group: the layer mask (only with `include_masks`), the fill cache, video frames, then by content the
// raster pixels, a group's walk, the rendered text, shape and smart-object pixels and the smart-filter
// mask (with `include_masks`). Adjustment and fill layers without caches hold none; vector masks and
// effects hold no pixels.
std::vector<LayerSurface> layer_surfaces(std::span<doc::Layer> layers, bool include_masks);

// `visit` on each surface of layer_surfaces, on the pool: every surface is changed by one call and
// no two calls share a surface, so a visitor that replaces its surface needs no lock.
void for_each_layer_surface(std::span<doc::Layer> layers, bool include_masks,
                            const std::function<void(raster::Surface&, bool is_mask)>& visit);

// Every pixel surface of the tree (masks included) replaced by its raster::transform_surface.
void transform_layer_surfaces(std::span<doc::Layer> layers, const raster::Orientation& orientation);

// Renderers of the layers whose pixels are laid out from their own data. A renderer that is not set
// leaves its layers as they are; `smart` returns new pixels, nothing when there is nothing to render, or
// an error (which the walk drops).
struct LiveLayerRenderers {
  std::function<void(const doc::Document&, doc::TextContent&)> text;
  std::function<base::expected<std::optional<raster::Surface>, engine::CommandError>(const doc::Document&,
                                                                                     const doc::SmartObject&)>
      smart;
};

// The renderers this build has: text through render_text_layer, smart objects through
// render_smart_object.
const LiveLayerRenderers& default_live_layer_renderers();

// Re-renders shape layers over the canvas (0, 0, width, height) in the layer format of the document's
// mode and depth, and, when `include_text_and_smart` is set, text and smart-object layers through
// `renderers`. `document` gives the size, mode, depth and resolution; `layers` may be a slice of it only
// when the caller has split them apart (the walk reads nothing of `document`'s layers).
void refresh_live_layers(const doc::Document& document, std::span<doc::Layer> layers,
                         bool include_text_and_smart,
                         const LiveLayerRenderers& renderers = default_live_layer_renderers());

// Appends the ids in the order of the panel's rows: top of the stack first, a group's children (top
// first) right after the group when the group is expanded; children of collapsed groups are skipped.
void panel_order_layer_ids(std::span<const doc::Layer> layers, std::vector<uint64_t>& out);

// --- lookups by id ---------------------------------------------------------------------------------
// Each walk yields one entry per id in order and stops at the first id that fails.

// The pixel surface of a layer as the multi-layer commands read it: a raster layer's pixels, or the
// rendered pixels of a text, shape or smart-object layer when it has them; null otherwise.
const raster::Surface* layer_pixel_surface(const doc::Layer& layer);

// Deep copies of the layers; NoSuchLayer for the first id no layer has.
base::expected<std::vector<doc::Layer>, engine::CommandError> clone_layers_by_id(
    const doc::Document& document, std::span<const doc::LayerId> ids);
// References to the layers' pixel surfaces; NoSuchLayer for the first id that names no layer or a layer
// without pixels (a group, an unrendered text layer).
base::expected<std::vector<const raster::Surface*>, engine::CommandError> layer_pixels_by_id(
    const doc::Document& document, std::span<const doc::LayerId> ids);
// As layer_pixels_by_id, with copies of the surfaces (tiles shared).
base::expected<std::vector<raster::Surface>, engine::CommandError> clone_layer_pixels_by_id(
    const doc::Document& document, std::span<const doc::LayerId> ids);

}  // namespace qv::edit
