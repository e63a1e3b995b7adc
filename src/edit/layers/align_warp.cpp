// Auto-Align and panorama warping walks.
#include "edit/layers/align_warp.hpp"

#include <algorithm>

#include "base/fault.hpp"
#include "doc/tree.hpp"
#include "edit/layers/walk.hpp"

namespace qv::edit {

using namespace engine;
namespace {

// Falls back to a copy of the input, so the caller always has a surface to store. Empty content
// returns early and never reaches `warp`.
raster::Surface warped_or_copy(const raster::Surface& s, const AlignmentPlacement& p,
                               WarpInterpolation interp, const HomographyWarp& warp) {
  const geom::Rect content = raster::surface_content_bounds(s);
  if (content.empty()) return s;
  auto w = warp(s, content, p, 0.0, 0.0, interp);
  return w ? std::move(*w) : s;
}

}  // namespace

base::expected<std::vector<AlignedLayerPixels>, CommandError> align_layer_pixels(
    const doc::Document& document, std::span<const size_t> indices, std::span<const doc::LayerId> ids,
    std::span<const AlignmentPlacement> placements, WarpInterpolation interpolation,
    const HomographyWarp& warp) {
  std::vector<AlignedLayerPixels> out;
  for (size_t i : indices) {
    QV_ASSERT(i < ids.size() && i < placements.size(), "aligned layer index out of range");
    const AlignmentPlacement& p = placements[i];
    // Stricter than auto_align_layer_entries, which skips an unplaced layer: here one missing
    // placement fails the call and discards the layers warped so far.
    if (!p.projection) return base::unexpected(CommandError::failed("Auto-Align lost a layer's placement"));
    const doc::Layer* layer = doc::find_layer(document, ids[i]);
    const raster::Surface* pixels = layer ? layer_pixel_surface(*layer) : nullptr;
    // A missing layer and a layer without a pixel surface, such as a group, end in the same error.
    if (!pixels) return base::unexpected(CommandError::no_such_layer(ids[i]));
    AlignedLayerPixels a{ids[i], warped_or_copy(*pixels, p, interpolation, warp), std::nullopt};
    // The mask goes through the same placement so that it stays registered with the pixels. Its
    // content bounds are measured separately, so an empty mask is copied even when the pixels are
    // warped.
    if (layer->mask) a.mask = warped_or_copy(layer->mask->surface, p, WarpInterpolation::Bilinear, warp);
    out.push_back(std::move(a));
  }
  return out;
}

base::expected<std::vector<raster::Surface>, CommandError> warp_rizovuzeda_images(
    JobProgress& job, std::span<const size_t> indices, std::span<const raster::Surface> images,
    std::span<const AlignmentPlacement> placements, double origin_x, double origin_y,
    const HomographyWarp& warp) {
  std::vector<raster::Surface> out;
  const size_t n = indices.size();
  size_t k = 0;
  for (size_t i : indices) {
    // Cancellation is checked between images, so a warp that has begun runs to its end first.
    if (job.cancelled()) return base::unexpected(CommandError::cancelled());
    // `k` counts the images already handled: with five images, the third reports 0.35 + 0.25 x 2 /
    // 5 = 0.45.
    report_job_progress(
        job, 0.35f + 0.25f * static_cast<float>(k) / static_cast<float>(std::max<size_t>(n, 1)), "");
    ++k;
    QV_ASSERT(i < images.size() && i < placements.size(), "panorama image index out of range");
    const raster::Surface& img = images[i];
    auto w = warp(img, raster::surface_content_bounds(img), placements[i], origin_x, origin_y,
                  WarpInterpolation::Bicubic);
    // Dropped images close the gap, so a position in `out` need not match the one in `indices`.
    if (w) out.push_back(std::move(*w));
  }
  return out;
}

}  // namespace qv::edit
