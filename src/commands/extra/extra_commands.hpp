// The extra edit and layer commands: layer visibility and mask switches, ungrouping and deleting layers,
// rasterizing, rotating and flipping through the free transform, Paste Into and Outside, stroke and
// clouds; and the availability checks of their table.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/catalogue.hpp"
#include "doc/layer.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::commands {

using engine::Availability;
using engine::CommandResult;
using engine::Engine;

Availability require_layer_mask(const Engine& engine);
Availability require_paste_target(const Engine& engine);
Availability require_reselectable(const Engine& engine);
Availability require_background_layer(const Engine& engine);
Availability require_ungroup_target(const Engine& engine);
Availability require_copied_layer_style(const Engine& engine);

// Hide (show false) or show a layer, or every selected layer when more than one is selected and no
// "layer" is given.
CommandResult set_layer_visibility(Engine& engine, const nlohmann::json& params, bool show);
// Sets or toggles the "enabled" or "linked" flag of a layer's mask; {key: new value}.
CommandResult set_layer_mask_flag(Engine& engine, const nlohmann::json& params, std::string_view key);
CommandResult run_delete_hidden(Engine& engine, const nlohmann::json& params);
CommandResult run_delete_empty(Engine& engine, const nlohmann::json& params);
// "layer.layerStyle.copyLayerStyle" and "layer.layerStyle.pasteLayerStyle": results null.
CommandResult copy_layer_style(Engine& engine, const nlohmann::json& params);
CommandResult paste_layer_style(Engine& engine, const nlohmann::json& params);
CommandResult run_hide_all_effects(Engine& engine, const nlohmann::json& params);
CommandResult run_show_all_effects(Engine& engine, const nlohmann::json& params);
CommandResult ungroup_layers(Engine& engine, const nlohmann::json& params);

// kind: none, "type", "fill" or "smart"; {"layer": id}.
CommandResult rasterize_command(Engine& engine, const nlohmann::json& params, std::optional<std::string_view> kind);
// True when the layer was rasterized, false when it has nothing to rasterize (or not of `kind`).
base::expected<bool, engine::CommandError> rasterize_layer(Engine& engine, doc::LayerId id,
                                                           std::optional<std::string_view> kind,
                                                           const std::string& coalesce_key);
CommandResult rasterize_all_layers(Engine& engine);

// Runs "edit.transform" on the active layer with the matrix of the turn or mirror about the centre of
// its content. op: "rotate180", "rotate90Cw", "rotate90Ccw", "flipHorizontal" or "flipVertical".
CommandResult rotate_or_flip_layer(Engine& engine, const nlohmann::json& params, std::string_view op);

CommandResult paste_into_selection(Engine& engine, const nlohmann::json& params, bool outside);
CommandResult run_stroke(Engine& engine, const nlohmann::json& params);
CommandResult render_clouds(Engine& engine, const nlohmann::json& params, bool difference);

}  // namespace qv::commands
