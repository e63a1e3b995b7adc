// Refining a selection's edge into a soft matte against the image (Select and Mask), and the pixel
// step its layer outputs take: a matte applied to alpha (colour decontamination is algo's).
//
// The matte is made over the selection's bounds grown by the reach of the settings and clipped to the
// canvas: near the edge (within the radius, a hair band, or a brush stroke) each pixel's coverage is
// re-estimated from its colour between the local foreground and background colours; then the result
// is smoothed, feathered, given contrast and shifted in or out.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "algo/region_mask.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

struct RefineParams {
  float radius = 0;      // pixels: width of the band re-estimated from colour on each side of the edge
  float smooth = 0;      // 0..100: rounds a jagged edge
  float feather = 0;     // pixels: Gaussian softening
  float contrast = 0;    // 0..100: hardens a soft edge
  float shift_edge = 0;  // -100..100: percent of max(radius, 4) to move the edge out (positive) or in
  bool smart_radius = false;  // estimates within 0.1 of either end snap to it, so a hard edge stays hard
};

// One stroke of the Refine Edge brush: its area (the points grown by the radius) is re-estimated from
// colour, or, erasing, given back the selection's own coverage.
struct RefineStroke {
  std::vector<std::array<float, 2>> points;
  float radius = 1;
  bool erase = false;
};

// The refined matte of the document's selection, reading colours from `layer_pixels` or, without them,
// the document composite. None without a selection, when its bounds miss the canvas, or when nothing of
// the matte is above zero. Failed with the memory message when the work area cannot be held.
base::expected<std::optional<algo::RegionMask>, engine::CommandError> refine_selection_region(
    const doc::Document& document, const raster::Surface* layer_pixels, const RefineParams& params,
    bool refine_hair, std::span<const RefineStroke> strokes);

// `pixels` (given alpha when it has none) with every alpha multiplied by the matte's coverage, 0 outside
// its rectangle or without one; pixels left fully transparent are cleared.
raster::Surface apply_mask_to_alpha(const raster::Surface& pixels, const algo::RegionMask* mask);

}  // namespace qv::edit
