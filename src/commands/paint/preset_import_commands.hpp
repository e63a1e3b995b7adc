// Importing brush and gradient library files: "brush.presets.importAbr" (a background job where the
// dispatcher allows one) and "gradient.presets.importGrd" (at once). Nothing in the engine changes
// before the import has succeeded.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "engine/jobs.hpp"
#include "presets/abr_import.hpp"

namespace qv::commands {

inline constexpr uint64_t kMaxPresetFileBytes = 536870912;

struct PresetFileInput {
  std::vector<uint8_t> bytes;
  std::string name;  // the file stem; empty for "data"
};

// "data" (base64) when present, else "path"; `what` names the file in the message that asks for one.
base::expected<PresetFileInput, engine::CommandError> read_file_param(const nlohmann::json& params,
                                                                       std::string_view id, std::string_view what);
// "group" trimmed, else the input's name, else `fallback`.
base::expected<std::string, engine::CommandError> preset_group_param(const nlohmann::json& params, std::string_view id,
                                                                     const std::string& name, std::string_view fallback);

struct AbrImportOutcome {
  std::string group;
  presets::AbrImport import;
};

// The worker half: reads, names the group and maps the file; touches no engine state.
base::expected<AbrImportOutcome, engine::CommandError> abr_import_job_body(const nlohmann::json& params,
                                                                           engine::JobProgress& progress);
// The engine half: replaces the group's user presets, names the new ones uniquely and appends them.
nlohmann::json apply_abr_import(engine::Engine& engine, const nlohmann::json& params, AbrImportOutcome outcome);

engine::CommandResult run_import_abr(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_import_grd(engine::Engine& engine, const nlohmann::json& params);

// "brush.presets.importAbr", "gradient.presets.importGrd".
std::vector<engine::CommandSpec> preset_import_command_specs();

}  // namespace qv::commands
