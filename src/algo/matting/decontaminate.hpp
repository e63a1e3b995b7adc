// Colour decontamination: the colour an old background left in the partly covered pixels along a
// matte's edge, replaced by the mean colour of the nearby fully covered pixels.
#pragma once

#include <string>

#include "algo/filter_control.hpp"
#include "algo/region_mask.hpp"
#include "base/expected.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

// A copy of `pixels` (same format and default pixel, tiles shared until written) in which each pixel
// whose coverage c in `mask` lies strictly between 0.02 and 0.98 moves its colour channels toward the
// mean colour of the fully covered pixels (coverage at least 0.98, weighted by their alpha) within
// r = ceil(max(radius, 3)) pixels, or within 4r when none lies that near, by
// clamp((1 - c) * 4, 0, 1) * amount / 100. Alpha never changes, and only 256 x 256 parts of the mask
// (from its top-left corner) holding a partly covered pixel are rewritten. A non-finite radius counts
// as 3 and a non-finite amount as 0. Fails with the memory message when the working planes can't be held,
// and with "cancelled" once `control` says so (looked at before each part; progress after each).
base::expected<raster::Surface, std::string> decontaminate_colors(const raster::Surface& pixels,
                                                                  const RegionMask& mask, float radius,
                                                                  float amount, const FilterControl& control = {});

}  // namespace qv::algo
