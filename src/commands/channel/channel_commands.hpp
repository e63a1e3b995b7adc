// The channel command set: targeting and visibility, alpha and spot channel management, Save and Load
// Selection, Quick Mask, Merge Spot Channel, Split and Merge Channels, Apply Image and Calculations.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// The 26 entries of the set, in their catalogue order.
std::vector<engine::CommandSpec> channel_command_specs();

// "view.layerMask": the layer-mask view of the active slot.
std::vector<engine::CommandSpec> mask_view_command_specs();

// Availability checks of the set (each answers "no document open" without an active document first).
engine::Availability require_document_selection(const engine::Engine& engine);
engine::Availability require_alpha_channel(const engine::Engine& engine);
engine::Availability require_spot_channel(const engine::Engine& engine);
engine::Availability require_split_source(const engine::Engine& engine);
engine::Availability require_merge_sources(const engine::Engine& engine);
engine::Availability require_apply_image_target(const engine::Engine& engine);

// Handlers in the files beside this one.
engine::CommandResult run_save_selection(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_load_selection(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_quick_mask(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_merge_spot(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_split_channels(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_merge_channels(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_apply_image(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_calculations(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
