// Layer edits that several command families make: a new layer inserted above the active one and
// committed, and a layer moved by whole pixels with what it carries.
#pragma once

#include <cstdint>
#include <string>

#include "doc/document.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// Inserts the layer just above the active layer (in that layer's own list), or on top without one,
// makes it active and commits; the result is {"layer": id}.
engine::CommandResult add_layer_above_active(engine::Engine& engine, doc::Layer layer, std::string label);

// Moves the layer and what it carries by whole pixels: a linked mask, pixels with their video frames,
// an artboard's rectangle and the children of a group, a text or smart object's placement and cached
// pixels. Locks are not tested; vector parts are left to the vector commands.
void translate_layer(doc::Layer& layer, int32_t dx, int32_t dy);

// Sets the visibility of every selected layer of the active document (tree order) in one step labelled
// "Show Layers" or "Hide Layers"; the result is null.
engine::CommandResult set_selected_layers_visibility(engine::Engine& engine, bool show);

// "layer.new.layerFromBackground": the Background layer becomes "Layer 0" without its transparency and
// position locks, everything else kept, and the active layer; {"layer": id}. Without a Background layer:
// "the document has no Background layer".
engine::CommandResult layer_from_background(engine::Engine& engine);

// Moves the vector parts of a layer that `translate_layer` leaves alone: a linked vector mask's path
// and a shape's path, live parameters and cached rendering; group children too. Reads only the
// canvas size and pixel format of `context`, which may be the document holding the layer.
void translate_layer_vectors(const doc::Document& context, doc::Layer& layer, int32_t dx, int32_t dy);

// The live move preview's form of translate_layer plus translate_layer_vectors: a shape's cached
// rendering is shifted with its path unless it touches the canvas edge (then rendered again), and a
// shape without one stays without one.
void translate_layer_deep(const doc::Document& context, doc::Layer& layer, int32_t dx, int32_t dy);

}  // namespace qv::edit
