// The variables commands: defining variables, storing data sets, applying one data set as an undo step,
// and listing them.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "no document" without an active document.
engine::Availability require_variables_document(const engine::Engine& engine);

engine::CommandResult define_variables(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult set_data_sets(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult apply_data_set_command(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult list_variables(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult import_data_sets(engine::Engine& engine, const nlohmann::json& params);
// The files Data Sets as Files with these parameters writes.
std::vector<std::string> data_set_files_targets(const engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult export_data_sets(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
