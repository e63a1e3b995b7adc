/*
 * Places a surface by one of three routes: a mesh render when a warp is in effect, a tile offset
 * for a whole-pixel translation, and a projective resample for the rest. Each route first works
 * out how large its result will be and checks that against memory, and only then makes the result.
 * A placement that can't be made comes back as an error string instead of a surface.
 */
#include "algo/placement.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

#include "algo/resample.hpp"
#include "base/memory.hpp"
#include "geom/project_quad.hpp"
#include "raster/pixel_format.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::algo {

namespace {

constexpr double kWholeTolerance = 1e-9;

bool near(double a, double b) { return std::abs(a - b) <= kWholeTolerance; }

bool affine_finite(const geom::Affine& a) {
  for (double v : a.m)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

bool is_whole_pixel_translation(const geom::Affine& a) {
  return affine_finite(a) && near(a.m[0], 1) && near(a.m[1], 0) && near(a.m[2], 0) && near(a.m[3], 1) &&
         near(a.m[4], std::round(a.m[4])) && near(a.m[5], std::round(a.m[5]));
}

base::expected<raster::Surface, std::string> apply_warp(const raster::Surface& source, const geom::Rect& rect,
                                                        const geom::Affine& affine,
                                                        const std::optional<geom::Warp>& warp) {
  if (!affine_finite(affine)) return base::unexpected(std::string("the smart object's transform is not finite"));
  const raster::PixelFormat format = source.format;
  // A warp that is present but identity falls through to the routes below, so it can still end as
  // an exact tile offset.
  if (warp && !geom::warp_is_identity(*warp)) {
    // The warp's box is in the contents' own coordinates: warp first, then place.
    const geom::Warp& w = *warp;
    const raster::WarpMesh mesh =
        raster::mapped_grid(rect, [&](double x, double y) { return affine.apply(geom::warp_point(w, x, y)); });
    const std::optional<geom::Rect> out = raster::mapped_warp_bounds(mesh);
    if (!out) return base::unexpected(std::string("the placed contents would leave the pixel plane"));
    // The warped result carries alpha even when the source has none, so the byte estimate has to
    // count that extra sample.
    const raster::PixelFormat warped{format.mode, format.sample, true};
    const auto bytes = base::checked_mul(out->area(), static_cast<uint64_t>(raster::bytes_per_pixel(warped)));
    if (!bytes) return base::unexpected(std::string("the placed contents would leave the pixel plane"));
    if (auto short_of = base::memory_shortfall("Placing the smart object", *bytes)) return base::unexpected(*short_of);
    return raster::render_mapped_warp(source, rect, mesh, raster::Interpolation::Bicubic);
  }
  if (is_whole_pixel_translation(affine)) {
    // Rounding drops the slack the test allowed. A plain cast would truncate 6.9999999999 to 6 and
    // shift the content by a pixel.
    const double ex = std::round(affine.m[4]), fy = std::round(affine.m[5]);
    // Beyond ±2^31 nothing of the content could land on the plane.
    constexpr double kLimit = 2147483647.0;
    // This has to come before the casts, because converting a double outside the int32_t range is
    // undefined.
    if (std::abs(ex) > kLimit || std::abs(fy) > kLimit)
      return base::unexpected(std::string("the placed contents would leave the pixel plane"));
    const int32_t dx = static_cast<int32_t>(ex), dy = static_cast<int32_t>(fy);
    // Content outside `rect` is not part of the contents: it stays behind. Stored tiles that all lie
    // inside `rect` (rendered contents always do) settle that without reading a pixel.
    const geom::Rect stored = raster::layer_tiles_bounds(source);
    raster::Surface cropped;
    const raster::Surface* from = &source;
    if (geom::rect_intersect(stored, rect) != stored) {
      // Tiles can reach past `rect` with nothing but empty margin, so the crop is made only when
      // actual content lies outside it.
      const geom::Rect bounds = raster::surface_content_bounds(source);
      if (!bounds.empty() && geom::rect_intersect(bounds, rect) != bounds) {
        cropped = crop_surface(source, rect);
        from = &cropped;
      }
    }
    // Measured on `*from`, after any crop, so the estimate covers only the tiles that will be
    // moved.
    if (auto short_of = base::memory_shortfall("Placing the smart object", raster::offset_surface_bytes(*from, dx, dy)))
      return base::unexpected(*short_of);
    return raster::offset_surface(*from, dx, dy);
  }
  const geom::Matrix3 matrix = geom::matrix_of_affine(affine);
  const std::optional<geom::Rect> out = raster::projective_bounds(rect, matrix);
  if (!out) return base::unexpected(std::string("the placed contents would leave the pixel plane"));
  const auto bytes = base::checked_mul(out->area(), static_cast<uint64_t>(raster::bytes_per_pixel(format)));
  if (!bytes) return base::unexpected(std::string("the placed contents would leave the pixel plane"));
  if (auto short_of = base::memory_shortfall("Placing the smart object", *bytes))
    return base::unexpected(*short_of);
  return algo::warp_surface_projective(source, rect, matrix, raster::Interpolation::Bicubic);
}

}  // namespace qv::algo
