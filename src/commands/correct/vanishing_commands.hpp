// Vanishing Point: the plane set read from the command's parameters, images pasted into planes and
// clone strokes stamped along them on a pixel layer (or a new layer), as one undo step.
#pragma once

#include <nlohmann/json.hpp>

#include "algo/vanishing.hpp"
#include "base/expected.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

// The planes of "planes" (the first by its corners, later ones by corners or grown with "from", "edge",
// "angle", "depth") with the focal length of "focalLength" (above 1), else the first plane's estimate,
// else the canvas's longer side, about the canvas centre. InvalidParams for "filter.vanishingPoint".
base::expected<algo::VanishingModel, engine::CommandError> build_vp_planes(const nlohmann::json& params,
                                                                          const geom::Rect& canvas);

// `source` over `destination` within the source's content bounds, straight alpha, the source brought to
// the destination's mode and sample type first. A destination without alpha takes D + (S - D) x sa, so
// the transparent surround of a warped paste leaves it as it was.
void paste_surface_over(raster::Surface& destination, const raster::Surface& source);

engine::Availability vanishing_point_available(const engine::Engine& engine);
engine::CommandResult run_vanishing_point(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
