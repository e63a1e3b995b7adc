// The document's paths by command: the saved paths, the work path and the active layer's path, read by
// name ("path.list", "path.info"), written ("path.set"), deleted, renamed, and filled into pixels
// ("path.fill").
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/command_error.hpp"
#include "engine/engine.hpp"
#include "vector/path.hpp"

namespace qv::commands {

// Whether a path name means the work path: absent, empty, "work" in any ASCII letter case, or
// exactly "Work Path".
bool names_work_path(std::optional<std::string_view> name);

// The path a "name" parameter names: absent, empty, "work" in any letter case or "Work Path" the
// work path (else the active layer's path), "layer" the active layer's shape outline or vector mask,
// anything else the first saved path of exactly that name.
base::expected<vector::Path, engine::CommandError> resolve_path_arg(const engine::Engine& engine,
                                                                   std::optional<std::string_view> name);

// With an operation and an existing path: the existing path followed by the new path's subpaths, each
// given that operation. Otherwise the new path.
vector::Path combine_subpaths(std::optional<vector::SubpathOp> op, const std::optional<vector::Path>& existing,
                                 const vector::Path& added);

engine::CommandResult run_path_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_path_info(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_path_set(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_path_delete(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_path_rename(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_path_fill(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_path_stroke(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_path_to_selection(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_selection_to_work_path(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
