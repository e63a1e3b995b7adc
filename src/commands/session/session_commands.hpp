// The session commands: closing documents, undo and redo, inspecting and activating, the command list,
// the composite pixel, and the background-job queries.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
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

}  // namespace qv::commands
