// The brush, pin and plane warps as commands: Liquify (a recorded list of strokes replayed on a fresh
// displacement field), Puppet Warp (pins on a mesh over the layer's opaque content) and Perspective
// Warp (quads whose corners are dragged, shared corners joined), their
// parameter readers, the one commit every warp goes through (a smart filter on a smart object, the
// layer's pixels otherwise) and the re-render of warps stored as smart filters.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algo/liquify_mesh.hpp"
#include "algo/perspective_planes.hpp"
#include "algo/puppet_solver.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "nearest" and "nearestNeighbor" give Nearest, "bilinear" Bilinear (exact spelling); anything else,
// absent or not a text, Bicubic.
raster::Interpolation warp_interpolation_param(const nlohmann::json& params);

// The active layer of the active document takes a warp: a raster layer, or a smart object with a
// rendering. Refusals: "no document open", "no active layer", "needs a pixel layer or smart object
// (active layer is a {kind} layer)".
engine::Availability warp_target_available(const engine::Engine& engine);

// A warp's pixel step: the layer's surface and the document's selection (none without one) to the
// layer's new surface.
using WarpPixelOp = std::function<raster::Surface(const raster::Surface& surface, const raster::Surface* selection)>;

// The commit of every warp: the "layer" parameter's layer (else the active one) receives a smart filter
// (the parameters less "layer") when it is a smart object, else `op` on its pixels, in one undo step
// labelled `label`. With `moves_pixels` the Background layer becomes "Layer 0" first and the position
// lock refuses. A raster layer's linked mask goes through `mask_op` when one is given. Answers
// {"layer": id, "changed": true}; every failure leaves the document unchanged.
using WarpMaskOp = std::function<raster::Surface(const raster::Surface& mask)>;
engine::CommandResult commit_layer_warp(engine::Engine& engine, std::string_view id, const std::string& label,
                                        const nlohmann::json& params, bool moves_pixels, const WarpPixelOp& op,
                                        const WarpMaskOp& mask_op = {});

struct LiquifyParams {
  std::vector<algo::LiquifyStroke> strokes;
  double mesh_size = 2;
};

// "strokes" (objects or arrays of up to seven values) and "meshSize" (1..64; by default 2, or 4 when
// `rect` holds more than 4,200,000 pixels), with the texts the command reports.
base::expected<LiquifyParams, engine::CommandError> parse_liquify_params(std::string_view id,
                                                                         const nlohmann::json& params,
                                                                         const geom::Rect& rect);
engine::CommandResult run_liquify(engine::Engine& engine, const nlohmann::json& params);

// A mode or density word in any letter case ("fewerPoints" and "morePoints" too); none for another word.
std::optional<algo::PuppetMode> parse_puppet_mode(std::string_view text);
std::optional<algo::PuppetDensity> parse_puppet_density(std::string_view text);

// "pins", "mode", "density" and "expansion" of a puppet warp.
base::expected<algo::PuppetWarpParams, engine::CommandError> parse_puppet_params(std::string_view id,
                                                                                 const nlohmann::json& params);
engine::CommandResult run_puppet_warp(engine::Engine& engine, const nlohmann::json& params, std::string_view id);

struct PerspectiveWarpParams {
  std::vector<algo::PlaneQuad> planes;  // after the "straighten" adjustment, when one was asked for
};

// "h", "horizontal", "level"; "v", "vertical"; "auto", "both" in any letter case; none for another word.
std::optional<algo::StraightenMode> parse_straighten_mode(std::string_view text);
// "planes" (objects {"src", "dst"} or arrays [src, dst] of four corners each) and "straighten"; the
// planes must prepare.
base::expected<PerspectiveWarpParams, engine::CommandError> parse_perspective_params(std::string_view id,
                                                                                     const nlohmann::json& params);
engine::CommandResult run_perspective_warp(engine::Engine& engine, const nlohmann::json& params, std::string_view id);

// A stored warp smart filter run again on the smart object's `source`, a liquify field laid over `rect`
// (the canvas, as the command laid it); none for another id, parameters that no longer read, or a
// field too large for the memory.
std::optional<raster::Surface> render_warp_smart_filter(std::string_view id, const nlohmann::json& params,
                                                        const raster::Surface& source, const geom::Rect& rect);

}  // namespace qv::commands
