// Turning a layer (a group with its whole subtree) into a smart object: the layer moves into a contents
// document of its own, encoded as a bundle, and a smart-object layer showing the same pixels takes
// its place.
#pragma once

#include <cstdint>
#include <functional>

#include "doc/document.hpp"
#include "engine/command_error.hpp"

namespace qv::edit {

// The rectangle of the layer's own pixels: a raster layer's content bounds, a group's union over its
// children, text, shapes and smart objects by their rendering (empty without one), adjustment and fill
// layers the canvas. Masks, effects and clipping are not considered.
geom::Rect layer_kind_bounds(const doc::Layer& layer, const geom::Rect& canvas);

// True when `test` holds for the layer or, for a group, for any layer inside it (depth first).
bool any_in_subtree(const doc::Layer& layer, const std::function<bool(const doc::Layer&)>& test);

// The conversion of `layer` of `document` (neither changed): the new smart-object layer with a fresh
// id, its contents embedded as "{name}.qvdoc" and its first rendering in place, placed so that it shows
// what the layer showed. The rendering also goes into the contents cache, moved to the contents'
// origin, so the first re-render decodes nothing. Errors: "the layer is empty, so there is nothing to
// convert", a region beyond what memory allows, and the bundle writer's.
base::expected<doc::Layer, engine::CommandError> convert_layer_to_smart_object(const doc::Document& document,
                                                                                const doc::Layer& layer);

}  // namespace qv::edit
