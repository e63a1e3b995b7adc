// "select.refineEdge" (Select and Mask): the selection refined into a soft matte against the image and
// delivered as the selection, the active layer's mask, or a new layer above it (its pixels cut out by
// the matte, or carrying the matte as its mask).
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "algo/matting/refine_brush.hpp"
#include "engine/command_error.hpp"
#include "engine/params.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The command's "brush" strokes: objects with a numeric radius (clamped to 0.5..2000) and at least one
// point whose two numbers stay finite as f32; anything else is skipped. A stroke's "erase" flag that is
// present and not a boolean is refused: "`brush[{i}].erase` must be true or false", `i` its place in the
// array, since read as false it would paint back what the caller meant to erase.
engine::ParamResult<std::vector<algo::RefineStroke>> refine_strokes(const nlohmann::json& params);

engine::CommandResult run_select_refine_edge(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
