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

// Moves the vector parts of a layer that `translate_layer` leaves alone: a linked vector mask's path
// and a shape's path, live parameters and cached rendering; group children too. Reads only the
// canvas size and pixel format of `context`, which may be the document holding the layer.
void translate_layer_vectors(const doc::Document& context, doc::Layer& layer, double dx, double dy);

// The Background layer: raster content named exactly "Background" with its transparency and position
// locks both on.
bool is_background_layer(const doc::Layer& layer);
// Turns the Background layer into an ordinary one ("Layer 0", transparency and position unlocked) before
// an edit that needs transparency or movement; any other layer is left alone. True when it converted.
bool convert_background_layer(doc::Layer& layer);

}  // namespace qv::edit
