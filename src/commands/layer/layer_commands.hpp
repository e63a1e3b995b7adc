// The layer commands of the core table: creation, duplication and deletion, properties, clipping and
// order, layer masks, merge down and flatten, and the two shared edits (arrange and mask
// replacement) that the order and mask commands hand their work to.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "doc/document.hpp"
#include "doc/mask.hpp"
#include "edit/layers/composite_surface.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Moves one layer within its own list: +1 one place up, the largest i32 to the top, the smallest to
// the bottom. Failed "layer can't move further" when the first move cannot be made.
engine::CommandResult arrange_layer(engine::Engine& engine, const nlohmann::json& params, int32_t steps);
// After a command `done` that `added` a mask to `layer`: when that is the active layer, its mask becomes
// the edit target, as a click on the mask's thumbnail makes it.
void target_new_mask(engine::Engine& engine, const engine::CommandResult& done, bool added, doc::LayerId layer);
// Gives the layer a new mask, or removes its mask when `mask` is absent, as one undo step; a mask given
// becomes the edit target (`target_new_mask`).
engine::CommandResult replace_layer_mask(engine::Engine& engine, const nlohmann::json& params,
                                         const std::string& label, std::optional<doc::Mask> mask);

// The union of the content bounds of the layers in both documents; absent (the whole canvas) when a
// layer is missing in either, is an adjustment layer, or reaches beyond its own pixels.
std::optional<geom::Rect> layers_dirty_region(const doc::Document& previous, const doc::Document& next,
                                              std::span<const doc::LayerId> layers);


// Moved down to the edit machinery, where the smart-object conversion composites too.
using edit::composite_rect_to_surface;

// "layer.new.layer", "layer.new.group", "layer.duplicate", "layer.delete"
engine::CommandResult run_layer_new_layer(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_new_group(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_duplicate(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_delete(engine::Engine& engine, const nlohmann::json& params);
// Every selected layer at once, in layer-tree order, as one step.
engine::CommandResult duplicate_selected_layers(engine::Engine& engine);
engine::CommandResult delete_selected_layers(engine::Engine& engine);

// "layer.setProps", clipping, the four arrange commands and "layer.moveTo"
engine::CommandResult run_layer_set_props(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_create_clipping_mask(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_release_clipping_mask(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_bring_forward(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_send_backward(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_bring_to_front(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_send_to_back(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_move_to(engine::Engine& engine, const nlohmann::json& params);

// "layer.layerMask.revealAll", "hideAll", "revealSelection", "delete"
engine::CommandResult run_layer_mask_reveal_all(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_mask_hide_all(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_mask_reveal_selection(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_mask_delete(engine::Engine& engine, const nlohmann::json& params);

// "layer.mergeDown", "layer.flattenImage"
engine::CommandResult run_layer_merge_down(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_flatten_image(engine::Engine& engine, const nlohmann::json& params);
// "layer.mergeLayers": the visible selection roots composited into one new layer in the top-most one's
// place ({"layer": id}); with one selected layer, Merge Down.
engine::CommandResult merge_selected_layers(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
