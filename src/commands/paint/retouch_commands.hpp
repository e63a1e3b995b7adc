// The ten retouching brushes: clone stamp, healing brush, spot healing brush, dodge, burn, sponge, blur,
// sharpen, smudge and history brush. Each is sent one whole stroke, edits one target surface and records
// one undo step.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/paint/retouch_params.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

// One dab's change of the working copy: the dab, its rectangle and its mask over that rectangle.
using RetouchDabOp = std::function<void(paint::PixelRegion& region, const paint::Dab& dab,
                                        const geom::Rect& rect, std::span<const float> mask)>;

struct RetouchTool {
  std::string_view id;
  std::string label;
  int32_t margin = 0;       // how far the read reaches beyond the dabs
  bool sample_all = false;  // the dabs work on the composite of all layers
  // Made once the target's format is known.
  std::function<RetouchDabOp(raster::PixelFormat format)> make_dab;
};

// The stroke read once, changed dab by dab in memory and mixed back through the selection and the
// opacity in one write; answers {"damage"}.
engine::CommandResult run_retouch_stroke(engine::Engine& engine, const nlohmann::json& params,
                                         const StrokeParams& stroke, const RetouchTool& tool);

engine::CommandResult dodge_burn_stroke(engine::Engine& engine, const nlohmann::json& params, bool burn);
engine::CommandResult sponge_stroke(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult blur_sharpen_stroke(engine::Engine& engine, const nlohmann::json& params, bool sharpen);
engine::CommandResult smudge_stroke(engine::Engine& engine, const nlohmann::json& params);

engine::CommandResult run_clone_stamp(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_healing_brush(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_spot_healing(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_history_brush(engine::Engine& engine, const nlohmann::json& params);

std::vector<engine::CommandSpec> retouch_command_specs();

}  // namespace qv::commands
