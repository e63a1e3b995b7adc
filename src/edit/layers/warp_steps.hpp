// The per-surface steps of the warps that move a layer's pixels (perspective and puppet warps): how a
// selection limits the warp, and the refusal of an unknown straighten choice.
#pragma once

#include <functional>
#include <string_view>

#include "engine/command_error.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

// One warp of a whole surface, its settings (planes or pins, interpolation) already bound.
using SurfaceWarp = std::function<raster::Surface(const raster::Surface&)>;

// Without a selection the whole surface is warped, given an alpha channel first when it has none so the
// areas the warp uncovers become transparent. With one, only the selected pixels (alpha scaled by the
// coverage) are lifted, warped and put back over the rest, which keeps its place; the selected area
// they leave is transparent. The input is never changed.
raster::Surface warp_surface_step(const raster::Surface& surface, const raster::Surface* selection,
                                  const SurfaceWarp& warp);

// `unknown straighten "{value}" (horizontal|vertical|auto)` as the command's invalid parameters.
engine::CommandError straighten_error(std::string_view command, std::string_view value);

}  // namespace qv::edit
