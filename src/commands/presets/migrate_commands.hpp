// Migrate Presets (slot 58 of the registrar order): the preset libraries of a presets or preferences
// file appended to the engine's, group by group and preset by preset, skipping names already there.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// "edit.presets.migratePresets": {"migrated", "added": {"gradients", "styles", "shapes", "patternGroups",
// "toolPresets"}}. A category whose value does not read adds nothing; the others still merge.
engine::CommandResult run_migrate_presets(engine::Engine& engine, const nlohmann::json& params);

std::vector<engine::CommandSpec> migrate_command_specs();

}  // namespace qv::commands
