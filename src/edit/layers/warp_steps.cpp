#include "edit/layers/warp_steps.hpp"

#include <fmt/format.h>

#include "color/display_convert.hpp"
#include "edit/layers/free_transform.hpp"

namespace qv::edit {

raster::Surface warp_surface_step(const raster::Surface& surface, const raster::Surface* selection,
                                  const SurfaceWarp& warp) {
  if (!selection) {
    if (surface.format.alpha) return warp(surface);
    raster::PixelFormat with_alpha = surface.format;
    with_alpha.alpha = true;
    return warp(color::convert_surface_format(surface, with_alpha));
  }
  LiftedPixels parts = extract_masked_pixels(surface, *selection);
  const raster::Surface moved = warp(parts.lifted);
  blend_surface_over(parts.remainder, moved);
  raster::drop_default_tiles(parts.remainder);
  return std::move(parts.remainder);
}

engine::CommandError straighten_error(std::string_view command, std::string_view value) {
  return engine::CommandError::invalid_params(
      command, fmt::format("unknown straighten \"{}\" (horizontal|vertical|auto)", value));
}

}  // namespace qv::edit
