// Focus Area: the sharp part of a photograph, found by a normalised local-contrast measure on a
// reduced copy, refined by a colour guided filter, cleaned and rendered with a contrast boost.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/region_mask.hpp"
#include "algo/segment/pixel_source.hpp"
#include "algo/segment/sky.hpp"

namespace qv::algo {

// The smoothed modified Laplacian over its 99th percentile, less a noise floor (noise 0..1), 0..1.
std::vector<float> focus_measure_map(const RgbImage& image, float noise);

// Output rows first_row.. of a W-byte-wide mask from the soft map (cw x ch cells of `scale` pixels):
// bilinear at clamped positions, then 255 * clamp((v - 0.5) * 3 + 0.5, 0, 1).
void render_focus_rows(std::span<uint8_t> rows, uint32_t first_row, uint32_t width, const CoarseMap& map, float scale);

// The in-focus region of `rect` for the in-focus range and noise level (both 0..1, clamped).
std::optional<RegionMask> select_focus_area(const PixelSource& source, const geom::Rect& rect, float range,
                                            float noise);

}  // namespace qv::algo
