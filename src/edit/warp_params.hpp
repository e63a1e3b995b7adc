// The warp a command's parameters describe, in one of three forms: a whole warp under "warp", a
// preset style under "style" with its bend and distortions, or a custom mesh under "mesh" (a plain
// grid of patches under "grid"). The Warp command, its smart-object twin, the split commands and the
// selection transform all read their warps here, so they take and refuse the same input.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "base/expected.hpp"
#include "engine/command_error.hpp"
#include "geom/warp.hpp"

namespace qv::edit {

// The warp of `params` for command `id`; `bounds` is the box of the style and mesh forms (a whole
// "warp" carries its own). Every error is the command's invalid parameters:
// - "warp": "bad `warp`: {decoder text}", "malformed warp mesh";
// - "style": "unknown warp style \"{name}\"" (either spelling, any case, spaces ignored);
// - neither "warp" nor a string "style" nor "mesh" nor "grid": "pass `style` (arc, flag, …, custom),
//   `mesh` or `warp`";
// - custom: "bad `mesh`: {decoder text}", "malformed mesh (need (3·cols+1)×(3·rows+1) points and knots
//   0..1)".
// "bend" (50), "hDistort" and "vDistort" (0) are any finite JSON number, else their default; "vertical"
// is true only for JSON true. "grid" counts are non-negative integers up to 64 (0 is 1), else 1.
base::expected<geom::Warp, engine::CommandError> parse_warp_params(std::string_view id, const nlohmann::json& params,
                                                                   const std::array<double, 4>& bounds);

}  // namespace qv::edit
