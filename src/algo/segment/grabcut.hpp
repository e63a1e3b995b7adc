// Object selection by GrabCut: foreground and background colour models and a graph cut alternate
// over a trimap until the labelling settles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "algo/region_mask.hpp"
#include "algo/segment/color_gmm.hpp"
#include "algo/segment/pixel_source.hpp"
#include "algo/segment/rgb_image.hpp"

namespace qv::algo {

// Trimap values: 0 background, 1 foreground (both fixed), 2 probable background, 3 probable foreground.
// Up to max(max_iterations, 1) rounds of fitting (then refitting) both models and cutting; the probable
// values follow each cut, and the rounds stop once fewer than one pixel in 2000 changes. Returns the
// last (foreground, background) models, or none when the first round cannot fit one (the trimap is then
// unchanged).
std::optional<std::pair<ColorGmm, ColorGmm>> grabcut_iterate(const RgbImage& image, std::span<uint8_t> trimap,
                                                             size_t max_iterations);

// The object inside `rect` (clipped to `bounds`): GrabCut on at most about `pixel_budget` pixels of
// the rectangle grown by a margin, cleaned, then refined at full resolution along its border. None for
// a rectangle under 2 pixels wide or high, or when no model can be fitted or nothing is left.
std::optional<RegionMask> select_object_in_rect(const PixelSource& source, const geom::Rect& bounds,
                                                const geom::Rect& rect, size_t pixel_budget);

}  // namespace qv::algo
