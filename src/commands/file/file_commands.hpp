// The file commands built so far: a new document, the scanner query of the Import menu, File Info, the
// guide layouts of the View menu and the colour lookup table export.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "file.new"
engine::CommandResult run_file_new(engine::Engine& engine, const nlohmann::json& params);
// "file.import.wiaSupport": no device is enumerated yet, so it answers unavailable.
engine::CommandResult run_wia_support(engine::Engine& engine, const nlohmann::json& params);

// "file.fileInfo": reads the descriptive fields of the document's XMP packet, or writes the given ones.
engine::CommandResult run_file_info(engine::Engine& engine, const nlohmann::json& params);
// "view.newGuideLayout" and "view.newGuidesFromShape".
engine::CommandResult run_new_guide_layout(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_new_guides_from_shape(engine::Engine& engine, const nlohmann::json& params);
engine::Availability require_active_shape_layer(const engine::Engine& engine);
// "file.export.colorLookupTables".
engine::CommandResult run_export_color_lookup_tables(engine::Engine& engine, const nlohmann::json& params);
engine::Availability require_visible_adjustment_layer(const engine::Engine& engine);

}  // namespace qv::commands
