// Layer comps at work: writing a comp's recorded states back into a document, switching the active
// document to a comp as one undo step, and stepping to the previous or next comp of the list.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Writes the comp's states into the document, layer by layer in pre-order (a group before its
// children, so a child moved with its group moves on to its own point). Each aspect is restored when
// the comp's flag or `force_all` says so and the state holds it: position (the top-left of the
// layer's position rectangle; a layer with an empty rectangle never moves), visibility, and
// appearance (blend mode, opacity, fill opacity and a copy of the layer style). Layers without a
// state are left alone; states of layers that no longer exist are skipped.
void apply_layer_comp(doc::Document& document, const doc::LayerComp& comp, bool force_all);

// Moves the vector parts of a layer that `translate_layer` leaves alone: a linked vector mask's path
// and a shape's path, live parameters and cached rendering; group children too. Reads only the
// canvas size and pixel format of `context`, which may be the document holding the layer.
void translate_layer_vectors(const doc::Document& context, doc::Layer& layer, double dx, double dy);

// Switches the active document to the comp with this id as one step "Apply Layer Comp": keeps the
// Last Document State when no listed comp was applied before, applies the comp with its own flags and
// makes it the last applied comp. {"comp": id, "missingLayers": n}. Errors: no active document;
// Failed "no layer comp with id {id}" with nothing changed.
engine::CommandResult apply_layer_comp_by_id(engine::Engine& engine, uint32_t id);

// The comp a command's "comp" parameter names in the document: a non-negative integer is an id (taken
// modulo 2^32), a string the first comp of that exact name; absent (or parameters that are no object)
// means the last applied comp while it is listed, else the first. InvalidParams for `command_id`:
// "no layer comp with id {id}", "no layer comp named \"{name}\"", "\"comp\" must be a comp id or
// name" (negative or written with a fraction or exponent, null, bool, array, object), "the document has
// no layer comps".
base::expected<uint32_t, engine::CommandError> resolve_comp_param(const doc::Document& document,
                                                                  const nlohmann::json& params,
                                                                  std::string_view command_id);

// "layerComp.apply": the comp "comp" names, switched to with `apply_layer_comp_by_id`.
engine::CommandResult layer_comp_apply(engine::Engine& engine, const nlohmann::json& params);

// Applies the comp `step` (+1 or -1) places from the last applied one, wrapping at both ends; without
// a listed last applied comp, +1 takes the first comp and -1 the last. The parameters are not read.
engine::CommandResult step_layer_comp(engine::Engine& engine, const nlohmann::json& params, int step);
// "layerComp.previous" and "layerComp.next".
engine::CommandResult previous_layer_comp(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult next_layer_comp(engine::Engine& engine, const nlohmann::json& params);

// "no document open" without an active document, "the document has no layer comps" when its list is
// empty.
engine::Availability require_layer_comps(const engine::Engine& engine);

}  // namespace qv::commands
