// Coverage lists (one 0..1 float per pixel, row by row) grown and shrunk by a radius, and coverage
// turned into the 8-bit grey surfaces that selections and layer masks are stored as.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "algo/region_mask.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace qv::algo {

// Grown by `radius` pixels: each value becomes max(value, clamp(radius + 1 - d, 0, 1)), d being the
// exact Euclidean distance to the nearest pixel whose coverage is at least 0.5 (no such pixel leaves
// the values as they are). A radius that is not finite counts as 0. `coverage` must hold width x height
// values.
std::vector<float> expand_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius);
// Shrunk by `radius`: 1 - expand_mask(1 - coverage).
std::vector<float> contract_mask(std::span<const float> coverage, uint32_t width, uint32_t height, float radius);

// An 8-bit grey surface without alpha, default 0, holding the values over `rect` (quantised as samples
// are), tiles equal to the default dropped; empty for an empty rectangle. `values` must hold one value
// per pixel of `rect`.
raster::Surface coverage_to_mask_surface(std::span<const float> values, const geom::Rect& rect);
// The same from a region's coverage bytes, copied unchanged.
raster::Surface mask_to_selection_surface(const RegionMask& region);

}  // namespace qv::algo
