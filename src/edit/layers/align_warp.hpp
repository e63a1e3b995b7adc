// The pixel-moving steps of Auto-Align Layers and of the panorama merge: each layer's (or image's)
// pixels warped by its homography into the common frame, stopping at the first layer that fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "doc/document.hpp"
#include "edit/layers/align.hpp"
#include "engine/command_error.hpp"
#include "engine/jobs.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using WarpInterpolation = raster::Interpolation;

// The alignment step's warp: a surface, its content rectangle, the placement, an offset and the
// interpolation; the warped surface, or nothing when the warp yields none.
using HomographyWarp = std::function<std::optional<raster::Surface>(
    const raster::Surface& surface, const geom::Rect& content, const AlignmentPlacement& placement,
    double offset_x, double offset_y, WarpInterpolation interpolation)>;

struct AlignedLayerPixels {
  doc::LayerId layer = 0;
  raster::Surface pixels;
  std::optional<raster::Surface> mask;
};

// For each index in order: Failed "Auto-Align lost a layer's placement" when its placement is unset;
// NoSuchLayer when the id names no layer with pixels. Pixels with content are warped with the chosen
// interpolation (an empty layer stays an unchanged copy), a mask with content with bilinear. A warp
// that yields nothing leaves that surface unchanged.
base::expected<std::vector<AlignedLayerPixels>, engine::CommandError> align_layer_pixels(
    const doc::Document& document, std::span<const size_t> indices, std::span<const doc::LayerId> ids,
    std::span<const AlignmentPlacement> placements, WarpInterpolation interpolation,
    const HomographyWarp& warp);

// For each image index in order: Cancelled when the job was cancelled; progress raised to
// 0.35 + 0.25 x k / max(n, 1) (never lowered); the image warped bicubically with the panorama origin as
// offset. Images the warp yields nothing for are left out.
base::expected<std::vector<raster::Surface>, engine::CommandError> warp_rizovuzeda_images(
    engine::JobProgress& job, std::span<const size_t> indices, std::span<const raster::Surface> images,
    std::span<const AlignmentPlacement> placements, double origin_x, double origin_y,
    const HomographyWarp& warp);

}  // namespace qv::edit
