// Warp and Split Warp as commands: a layer's pixels bent through a preset style or a Bézier mesh inside
// a warp box (only the selected pixels with a selection, the selection outline following), a smart
// object keeping the warp as its stored warp instead, and the split edits that add or take away a patch
// boundary of the warp the canvas is editing or of a smart object's stored warp.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "geom/warp.hpp"
#include "geom/warp_split.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The box a warp of `layer` covers by default: a smart object's stored warp bounds taken through its
// placement (rounded half away from zero, saturated to 32 bits), otherwise the layer's pixels met with
// the selection's bounds.
geom::Rect layer_warp_box(const doc::Document& document, const doc::Layer& layer);

// Warps one layer of a working copy in place. The Background layer becomes an ordinary "Layer 0" first;
// a position or all lock refuses with `layer "{name}" is locked`; text and shapes refuse with their
// rasterize messages; a smart object with a degenerate placement refuses. Raster pixels inside `box`
// move (with `selection`, only the selected part is lifted and put back over the rest); a group warps
// each child without a selection; a smart object stores the warp in its own space and has its rendering
// and filter mask warped; adjustment, fill and video layers keep their content. A linked layer mask is
// warped along. Errors leave the copy for the caller to drop.
base::expected<void, engine::CommandError> apply_warp_to_layer(doc::Layer& layer, const raster::Surface* selection,
                                                               const geom::Warp& warp, const geom::Rect& box,
                                                               raster::Interpolation interpolation);

// "edit.transform.warp" and "layer.smartObjects.warp" (`id` names the command in errors). Answers
// {"layer", "changed": true, "rect": [x0, y0, x1, y1]}, or {"layer", "changed": false} with nothing
// recorded when a warp of a layer other than a smart object moves nothing.
engine::CommandResult run_transform_warp(engine::Engine& engine, const nlohmann::json& params, std::string_view id);

// The four split commands: with "warp", "mesh" or "style" the passed warp is split and returned
// ({"warp"}) and the document is left alone; otherwise the active smart object's stored warp is split and
// stored with an undo step ({"layer", "warp"}, in the object's own space).
engine::CommandResult run_split_warp(engine::Engine& engine, const nlohmann::json& params, std::string_view id,
                                     geom::SplitMode mode);

// The six rows: the two Warp commands, then Split Warp Crosswise, Horizontally, Vertically and Remove
// Warp Split.
std::vector<engine::CommandSpec> warp_command_specs();

}  // namespace qv::commands
