// Run operations of the commands the engine defines itself, by command group.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"

namespace qv::engine {

struct Engine;

// "file.new"
CommandResult run_file_new(Engine& engine, const nlohmann::json& params);
// "file.close", "edit.undo", "edit.redo", "session.inspect", "document.activate", "command.list"
CommandResult run_file_close(Engine& engine, const nlohmann::json& params);
CommandResult run_edit_undo(Engine& engine, const nlohmann::json& params);
CommandResult run_edit_redo(Engine& engine, const nlohmann::json& params);
CommandResult run_session_inspect(Engine& engine, const nlohmann::json& params);
CommandResult run_document_activate(Engine& engine, const nlohmann::json& params);
CommandResult run_command_list(Engine& engine, const nlohmann::json& params);
// "document.pixel": the composite pixel at (x, y) as display RGBA.
CommandResult run_document_pixel(Engine& engine, const nlohmann::json& params);
// "jobs.list", "jobs.cancel"
CommandResult run_jobs_list(Engine& engine, const nlohmann::json& params);
CommandResult run_jobs_cancel(Engine& engine, const nlohmann::json& params);

// The session as JSON: the active index, the two tool colours and one object per slot.
nlohmann::json describe_document_json(const Engine& engine);

}  // namespace qv::engine
