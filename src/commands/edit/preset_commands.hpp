// The Edit menu's preset commands: Define Brush Preset and Define Custom Shape, the preset manager and
// the preset bundles. They change the engine's preset lists, never a document.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "vector/path.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine
namespace qv::doc {
struct Document;
}  // namespace qv::doc

namespace qv::commands {

engine::Availability define_brush_preset_available(const engine::Engine& engine);
engine::CommandResult run_define_brush_preset(engine::Engine& engine, const nlohmann::json& params);
engine::Availability define_custom_shape_available(const engine::Engine& engine);
engine::CommandResult run_define_custom_shape(engine::Engine& engine, const nlohmann::json& params);

// "edit.presets.presetManager": list, rename, delete or move a brush preset, custom shape or pattern.
engine::CommandResult run_preset_manager(engine::Engine& engine, const nlohmann::json& params);
// "edit.presets.exportImportPresets": the brush presets and custom shapes as a bundle, or a bundle merged
// in by name.
engine::CommandResult run_export_import_presets(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
