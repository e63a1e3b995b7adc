// Document-wide commands of the File and View menus: baking every layer's effects or masks into its
// pixels, removing the guides no artboard owns, reverting to the saved file, and closing every document.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// Every layer (not groups or adjustments) whose effects are switched on with at least one enabled
// effect becomes pixels showing it with its effects, over the canvas and its content grown by 256
// pixels; masks and effects go. {"flattened": n}. A render area above 300000 pixels on a side is
// refused before anything changes.
engine::CommandResult flatten_all_layer_effects(engine::Engine& engine, const nlohmann::json& params);

// Pixel layers with an enabled layer mask or a vector mask get their masks applied; other kinds with one
// are counted as skipped. {"flattened": n, "skipped": m}.
engine::CommandResult flatten_all_masks(engine::Engine& engine, const nlohmann::json& params);

// Removes the guides that lie strictly inside no artboard. {"cleared": n}; no step when there are none.
engine::CommandResult clear_canvas_guides(engine::Engine& engine, const nlohmann::json& params);

// Reloads the slot's saved file as one undoable step and marks it saved. {"layers": n, "path": p}.
engine::CommandResult revert_document(engine::Engine& engine, const nlohmann::json& params);

// Closes every document, last first, without saving. {"closed": n}.
engine::CommandResult close_all_documents(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::edit
