// The session commands: closing documents, undo and redo, inspecting and activating, the command list,
// the composite pixel, and the background-job queries.
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "doc/adjustment.hpp"
#include "doc/layer.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
struct DocumentSlot;
}  // namespace qv::engine

namespace qv::commands {

// "file.close", "edit.undo", "edit.redo", "session.inspect", "document.activate", "command.list"
engine::CommandResult run_file_close(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_edit_undo(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_edit_redo(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_session_inspect(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_document_activate(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_command_list(engine::Engine& engine, const nlohmann::json& params);
// "document.pixel": the composite pixel at (x, y) as display RGBA.
engine::CommandResult run_document_pixel(engine::Engine& engine, const nlohmann::json& params);
// "jobs.list", "jobs.cancel"
engine::CommandResult run_jobs_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_jobs_cancel(engine::Engine& engine, const nlohmann::json& params);

// The session as JSON: the active index, the two tool colours and one object per slot.
nlohmann::json describe_document_json(const engine::Engine& engine);

// One document in full: size and format, the layer selection, history, channels, comps, measurement,
// notes, timeline, variables and the layer tree, topmost first.
nlohmann::json describe_layers_json(const engine::DocumentSlot& slot);
// One layer (and a group's children, recursively); `selected` gives each layer's "selected".
nlohmann::json describe_layer_json(const doc::Layer& layer, std::span<const doc::LayerId> selected);
// An adjustment's parameters tagged by its kind's name ("Invert" alone as text).
nlohmann::json describe_adjustment_json(const doc::Adjustment& adjustment);
// "document.inspect": the document at "document" (an index), else the active one.
engine::CommandResult run_document_inspect(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
