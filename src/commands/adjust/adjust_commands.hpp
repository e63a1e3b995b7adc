// Fill layers, adjustment layers and destructive adjustments: "layer.newFillLayer.solidColor" and
// ".gradient", "layer.setAdjustment", the generated "layer.newAdjustmentLayer.<kind>" and
// "image.adjustments.<kind>" entries, "image.adjustments.desaturate", and the shared readers and
// pixel step they run on.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/adjust/adjust_params.hpp"
#include "doc/adjustment.hpp"
#include "doc/document.hpp"
#include "edit/adjust/map_surface.hpp"
#include "edit/adjust/rgba_op.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The sixteen adjustment kinds of the catalogue, in catalogue order, with their labels, synopses and
// the shortcut of the "image.adjustments." entry.
struct AdjustmentCommandKind {
  const char* kind;
  const char* label;
  const char* params;
  const char* shortcut;  // null: none
};
std::span<const AdjustmentCommandKind> adjustment_command_kinds();

// Display name ("Brightness/Contrast" ... "Adjustment") of a variant index.
std::string_view adjustment_display_name(size_t index);

// The parameter object without "layer", "channel", "coalesce", "targetChannel" and "__" keys.
nlohmann::json strip_routing_keys(const nlohmann::json& params);

// The display-RGBA pixel step lives with the edit machinery, where the automatic tone commands use it too.
using edit::map_surface_rgba;

// The one-step destructive adjustment of the current pixel target inside the selection.
engine::CommandResult run_quick_pixel_op(engine::Engine& engine, const std::string& label,
                                         doc::Adjustment adjustment, const nlohmann::json& params);
// The same with a pixel operation that sees the whole edited area at once (blurs, statistics).
engine::CommandResult run_quick_pixel_op(engine::Engine& engine, const std::string& label,
                                         const edit::RgbaOp& op, const nlohmann::json& params);

engine::CommandResult run_new_solid_fill_layer(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_new_gradient_fill_layer(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layer_set_adjustment(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_new_adjustment_layer(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_image_adjustment(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_desaturate(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
