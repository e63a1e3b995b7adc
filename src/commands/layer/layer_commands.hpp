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
#include "engine/command_error.hpp"

namespace qv::engine {

struct Engine;

// The "layer" parameter when it is a JSON integer of at least 0 (5.0 is not an id), else the active
// layer of the active document, else Failed "no active layer". The id is not looked up.
base::expected<doc::LayerId, CommandError> layer_arg_or_active(const Engine& engine,
                                                               const nlohmann::json& params);

// The pixel format of a new pixel layer in the document: alpha, the document's sample type, and the
// layer colour mode of the document's mode.
raster::PixelFormat layer_pixel_format(const doc::Document& document);

// Inserts the layer just above the active layer (in that layer's own list), or on top without one,
// makes it active and commits; the result is {"layer": id}.
CommandResult add_layer_above_active(Engine& engine, doc::Layer layer, std::string label);

// Moves one layer within its own list: +1 one place up, the largest i32 to the top, the smallest to
// the bottom. Failed "layer can't move further" when the first move cannot be made.
CommandResult arrange_layer(Engine& engine, const nlohmann::json& params, int32_t steps);
// Gives the layer a new mask, or removes its mask when `mask` is absent, as one undo step.
CommandResult replace_layer_mask(Engine& engine, const nlohmann::json& params, const std::string& label,
                                 std::optional<doc::Mask> mask);

// The union of the content bounds of the layers in both documents; absent (the whole canvas) when a
// layer is missing in either, is an adjustment layer, or reaches beyond its own pixels.
std::optional<geom::Rect> layers_dirty_region(const doc::Document& previous, const doc::Document& next,
                                              std::span<const doc::LayerId> layers);

// A new surface of the same format and default pixel whose content is moved by (dx, dy) pixels;
// content that would leave the 32-bit plane is dropped.
raster::Surface shift_surface(const raster::Surface& surface, int32_t dx, int32_t dy);
// Moves the layer and what it carries by whole pixels: a linked mask, pixels with their video frames,
// an artboard's rectangle and the children of a group, a text or smart object's placement and cached
// pixels. Locks are not tested; vector parts are left to the vector commands.
void translate_layer(doc::Layer& layer, int32_t dx, int32_t dy);

// "layer.new.layer", "layer.new.group", "layer.duplicate", "layer.delete"
CommandResult run_layer_new_layer(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_new_group(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_duplicate(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_delete(Engine& engine, const nlohmann::json& params);
// Every selected layer at once, in layer-tree order, as one step.
CommandResult duplicate_selected_layers(Engine& engine);
CommandResult delete_selected_layers(Engine& engine);

// "layer.setProps", clipping, the four arrange commands and "layer.moveTo"
CommandResult run_layer_set_props(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_create_clipping_mask(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_release_clipping_mask(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_bring_forward(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_send_backward(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_bring_to_front(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_send_to_back(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_move_to(Engine& engine, const nlohmann::json& params);

// "layer.layerMask.revealAll", "hideAll", "revealSelection", "delete"
CommandResult run_layer_mask_reveal_all(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_mask_hide_all(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_mask_reveal_selection(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_mask_delete(Engine& engine, const nlohmann::json& params);

// "layer.mergeDown", "layer.flattenImage"
CommandResult run_layer_merge_down(Engine& engine, const nlohmann::json& params);
CommandResult run_layer_flatten_image(Engine& engine, const nlohmann::json& params);

}  // namespace qv::engine
