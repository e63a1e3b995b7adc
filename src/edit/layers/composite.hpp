// Layers merged into pixels: a list of layers composited as if it were the document's own, and Merge
// Visible, which replaces the visible top-level layers by their composite.
#pragma once

#include "base/expected.hpp"
#include "compose/preview.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// The composite over the canvas, in the document's layer pixel format, of `layers` standing in for the
// document's top-level list, so everything else the look depends on (patterns, global light, profile,
// resolution) is the document's own; the document's list is back in place when this returns, also on
// failure. Refused with the memory estimate's message, before any pixel is made, when the distinct tiles
// of the result would not fit in the memory the system can give.
base::expected<raster::Surface, engine::CommandError> composite_layer_list(doc::Document& document,
                                                                           doc::LayerList layers,
                                                                           const compose::FlattenOptions& options = {});

// "layer.mergeVisible": the visible top-level layers (at least two, or one group) become one pixel layer
// at the place of the bottom one, with its name and locks; hidden top-level layers stay where they are.
// Over a Background layer (named "Background", transparency locked) the result is flattened onto white,
// so it stays opaque. The merged layer becomes active; the result is null.
engine::CommandResult merge_visible(engine::Engine& engine);

}  // namespace qv::edit
