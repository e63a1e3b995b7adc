// Commands of the edit group that replay or cut history or edit ruler guides: Toggle Last State, Delete
// State, Transform Again (also on a copy) and the four guide commands.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// Redo when the redo list holds a step, else undo; JSON true when a step moved.
engine::CommandResult toggle_last_state(engine::Engine& engine);

// The parameters that repeat the newest logged "edit.transform" on the active layer's current content:
// {"interpolation", "matrix"} for a matrix transform, else {"interpolation", "quad", "rect"} with the
// logged projective map carried to the new frame in canvas coordinates.
// Delete State: the current state and every state after it (the ones to redo) go, and the state before
// becomes current. Not an undo step: what it deletes cannot come back. The first state the history holds
// cannot go, there being none before it to keep; JSON null on success.
inline constexpr std::string_view kNoStateBefore =
    "the first state cannot be deleted: there is no state before it";
engine::Availability require_state_before(const engine::Engine& engine);
engine::CommandResult delete_current_state(engine::Engine& engine);

base::expected<nlohmann::json, engine::CommandError> transform_again_params(const engine::Engine& engine);
engine::CommandResult transform_again(engine::Engine& engine);
// Duplicates the active layer and repeats the transform on the copy, as one step "Transform Again"; a
// failed transform takes the copy away again and leaves no redo step.
engine::CommandResult transform_again_on_copy(engine::Engine& engine);

// The guide commands by op word: "new", "move", "delete", "clear". JSON null on success.
engine::CommandResult guide_command(engine::Engine& engine, const nlohmann::json& params, std::string_view op);

// Run handlers of the catalogue rows.
engine::CommandResult run_toggle_last_state(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_delete_current_state(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_transform_again(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_transform_again_on_copy(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_new_guide(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_move_guide(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_delete_guide(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_clear_guides(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::edit
