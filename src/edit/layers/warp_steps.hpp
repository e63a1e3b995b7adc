// The per-surface steps of the warps that move a layer's pixels (perspective and puppet warps, liquify):
// how a selection limits the warp, how a linked mask follows it, the point maps that the mapped-warp
// resampler takes, and the refusal of an unknown straighten choice.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "algo/liquify_mesh.hpp"
#include "algo/perspective_planes.hpp"
#include "algo/puppet_solver.hpp"
#include "engine/command_error.hpp"
#include "geom/warp.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

// One warp of a whole surface, its settings (planes or pins, interpolation) already bound.
using SurfaceWarp = std::function<raster::Surface(const raster::Surface&)>;

// Without a selection the whole surface is warped, given an alpha channel first when it has none so the
// areas the warp uncovers become transparent. With one, only the selected pixels (alpha scaled by the
// coverage) are lifted, warped and put back over the rest, which keeps its place; the selected area
// they leave is transparent. The input is never changed.
raster::Surface warp_surface_step(const raster::Surface& surface, const raster::Surface* selection,
                                  const SurfaceWarp& warp);

// Whether any plane's destination corner lies away from its source corner.
bool perspective_planes_move(std::span<const algo::PlaneQuad> planes);

// The surface's content re-projected through the planes and cut to its content bounds; the surface
// itself (tiles shared) when no plane moves, there is no content or the planes do not prepare.
raster::Surface perspective_warp_surface(const raster::Surface& surface, std::span<const algo::PlaneQuad> planes,
                                         raster::Interpolation interpolation);
// The puppet warp of `surface` over its content bounds; the surface itself when no pin moves or there is
// no content.
raster::Surface puppet_warp_surface(const raster::Surface& surface, const algo::PuppetWarpParams& params,
                                    raster::Interpolation interpolation);

// `warp_surface_step` around the perspective and the puppet warp.
raster::Surface perspective_warp_step(std::span<const algo::PlaneQuad> planes, raster::Interpolation interpolation,
                                      const raster::Surface& surface, const raster::Surface* selection);
raster::Surface puppet_warp_step(const algo::PuppetWarpParams& params, raster::Interpolation interpolation,
                                 const raster::Surface& surface, const raster::Surface* selection);
// The liquify field applied to the surface; with a selection the result is mixed back towards the
// unwarped pixels by the coverage (premultiplied where the format has alpha), over the union of the two
// content rectangles only, so outside the selection the stored pixels stay.
raster::Surface liquify_step(const algo::LiquifyMesh& mesh, const raster::Surface& surface,
                             const raster::Surface* selection);

// Where a point goes under the joined perspective planes (the plane that holds it, else the nearest),
// and under a grid warp. Both refer to their argument, which must outlive the mapping.
raster::PointMapping perspective_point_map(const algo::PerspectivePlanes& planes);
raster::PointMapping grid_warp_point_map(const geom::Warp& warp);

// A linked layer mask after a warp: resampled (bilinear) through the warp's point mapping, or the mask
// itself (tiles shared) when the warp moves no pixels through one (an empty mapping).
raster::Surface mask_follow_warp(const raster::PointMapping& mapping, const raster::Surface& mask);

// `unknown straighten "{value}" (horizontal|vertical|auto)` as the command's invalid parameters.
engine::CommandError straighten_error(std::string_view command, std::string_view value);

}  // namespace qv::edit
