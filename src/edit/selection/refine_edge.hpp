// Refining a selection's edge into a soft matte against the image (Select and Mask), and the pixel
// step its layer outputs take: a matte applied to alpha (colour decontamination is algo's).
//
// The selection's content bounds are refined by edge matting (algo's refine_edge_mask); a hair band or
// brush strokes then correct the result toward a guided-filter matte (refine_brush_mask).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "algo/matting/refine_brush.hpp"
#include "algo/matting/refine_edge.hpp"
#include "algo/region_mask.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

using algo::RefineParams;
using algo::RefineStroke;

// Coverage of the document's selection surface, 0 where it has no pixels.
class SelectionCoverage final : public algo::CoverageSource {
 public:
  explicit SelectionCoverage(const raster::Surface& selection) : selection_(selection) {}
  std::vector<float> read_coverage(const geom::Rect& rect) const override;

 private:
  const raster::Surface& selection_;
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
