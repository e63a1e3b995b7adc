/*
 * Warps the pixels of one surface at a time, optionally limited by a selection. The perspective
 * and puppet steps bind their settings into a function that warps a whole surface and hand it to
 * warp_surface_step, which decides what that function receives: the full surface or only the
 * lifted selected pixels. Liquify takes another path, warping everything and then mixing the
 * result with the original through the selection. Point maps keep references to their planes or
 * grid, and a linked mask follows a warp through such a map.
 */
#include "edit/layers/warp_steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "algo/resample.hpp"
#include "color/display_convert.hpp"
#include "edit/layers/free_transform.hpp"
#include "edit/smart/object.hpp"

namespace qv::edit {

namespace {

// Differences below 1e-9 on both axes count as rest, so rounding noise such as 10 against
// 10.0000000001 does not trigger a resample that would soften the pixels.
bool plane_moves(const algo::PlaneQuad& q) {
  for (size_t c = 0; c < 4; ++c)
    if (std::abs(q.src[c].x - q.dst[c].x) >= 1e-9 || std::abs(q.src[c].y - q.dst[c].y) >= 1e-9) return true;
  return false;
}

}  // namespace

// With no planes at all this is false, and perspective_warp_surface then returns its input.
bool perspective_planes_move(std::span<const algo::PlaneQuad> planes) {
  return std::any_of(planes.begin(), planes.end(), plane_moves);
}

raster::Surface warp_surface_step(const raster::Surface& surface, const raster::Surface* selection,
                                  const SurfaceWarp& warp) {
  if (!selection) {
    if (surface.format.alpha) return warp(surface);
    raster::PixelFormat with_alpha = surface.format;
    with_alpha.alpha = true;
    return warp(color::convert_surface_format(surface, with_alpha));
  }
  LiftedPixels parts = extract_masked_pixels(surface, *selection);
  raster::Surface moved = warp(parts.lifted);
  // The warp may return another format than it was given; the result is brought to the remainder's
  // format before the two are blended.
  if (moved.format != parts.remainder.format) moved = color::convert_surface_format(moved, parts.remainder.format);
  blend_surface_over(parts.remainder, moved);
  raster::drop_default_tiles(parts.remainder);
  // A member of a local is not moved implicitly on return, so without std::move the surface would
  // be copied.
  return std::move(parts.remainder);
}

raster::Surface perspective_warp_surface(const raster::Surface& surface, std::span<const algo::PlaneQuad> planes,
                                         raster::Interpolation interpolation) {
  const geom::Rect bounds = raster::surface_content_bounds(surface);
  if (bounds.empty() || !perspective_planes_move(planes)) return surface;
  const auto prepared = algo::build_perspective_warp(planes);
  if (!prepared) return surface;
  // The mapping refers to `*prepared`, a local, so it must be used up within this function and
  // never stored or returned.
  const raster::Surface warped = raster::resample_mapped(surface, bounds, perspective_point_map(*prepared), interpolation);
  return algo::crop_surface(warped, bounds);
}

raster::Surface puppet_warp_surface(const raster::Surface& surface, const algo::PuppetWarpParams& params,
                                    raster::Interpolation interpolation) {
  const geom::Rect bounds = raster::surface_content_bounds(surface);
  if (algo::puppet_pins_at_rest(params.pins) || bounds.empty()) return surface;
  return algo::apply_puppet_warp(surface, bounds, params, interpolation);
}

raster::Surface perspective_warp_step(std::span<const algo::PlaneQuad> planes, raster::Interpolation interpolation,
                                      const raster::Surface& surface, const raster::Surface* selection) {
  // `s` is what warp_surface_step passes in, not always `surface`: under a selection it holds the
  // lifted pixels, so the content bounds are measured on those alone.
  return warp_surface_step(surface, selection, [&](const raster::Surface& s) {
    return perspective_warp_surface(s, planes, interpolation);
  });
}

raster::Surface puppet_warp_step(const algo::PuppetWarpParams& params, raster::Interpolation interpolation,
                                 const raster::Surface& surface, const raster::Surface* selection) {
  return warp_surface_step(surface, selection, [&](const raster::Surface& s) {
    return puppet_warp_surface(s, params, interpolation);
  });
}

raster::Surface liquify_step(const algo::LiquifyMesh& mesh, const raster::Surface& surface,
                             const raster::Surface* selection) {
  // The whole surface is warped even under a selection, because pixels inside the selection may be
  // pulled from outside it. The selection only weights the mix afterwards.
  raster::Surface warped = algo::apply_liquify_mesh(surface, mesh);
  if (!selection) return warped;
  return mix_through_mask(surface, warped, selection, std::nullopt);
}

raster::PointMapping perspective_point_map(const algo::PerspectivePlanes& planes) {
  // Captures by reference to avoid copying the planes for each mapping; passing a temporary would
  // leave the mapping dangling once the full expression ends.
  return [&planes](double x, double y) { return algo::perspective_warp_point(planes, x, y); };
}

raster::PointMapping grid_warp_point_map(const geom::Warp& warp) {
  return [&warp](double x, double y) { return geom::warp_point(warp, x, y); };
}

raster::Surface mask_follow_warp(const raster::PointMapping& mapping, const raster::Surface& mask) {
  // An empty mapping cannot be called, so this test has to come before the resampling.
  if (!mapping) return mask;
  return raster::warp_surface_mapped(mask, mapping, raster::Interpolation::Bilinear);
}

engine::CommandError straighten_error(std::string_view command, std::string_view value) {
  return engine::CommandError::invalid_params(
      command, fmt::format("unknown straighten \"{}\" (horizontal|vertical|auto)", value));
}

}  // namespace qv::edit
