// Sky selection without user input: a low-resolution analysis scores smooth, sky-coloured pixels,
// grows the sky from the top rows and widens it by a colour model of the sky; the decision is then
// rendered at full resolution tile by tile, its border snapped to the image by a guided filter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/region_mask.hpp"
#include "algo/segment/pixel_source.hpp"

namespace qv::algo {

// How much a colour looks like blue, overcast or dusk sky, 0..1.
float sky_color_likelihood(float r, float g, float b);
// Per pixel: the colour likelihood, cut away where the smoothed Sobel gradient shows texture.
std::vector<float> sky_score_map(const RgbImage& image);
// 0/1 flags of the sky grown from the top band (threshold 0..100), widened by the sky's colour
// model and cleaned; none when the image is smaller than 2 x 2, the top band holds too little sky or
// nothing is left.
std::optional<std::vector<uint8_t>> sky_lowres_mask(const RgbImage& image, float threshold);

// The full-resolution rendering of one tile of a coarse map `map` (cw x ch cells of `scale` document
// pixels, cell (0, 0) at rect's corner): bilinear upsampling over the tile grown by `radius`, a guided
// filter along the luminance, and a smoothstep over the band 0.5 -+ half_width. Tiles whose upsampled
// values are all >= 1 or all <= 0 are filled without reading pixels.
struct CoarseMap {
  std::span<const float> values;
  uint32_t width = 0, height = 0;  // at least 1 each
};
std::vector<uint8_t> render_sky_tile(const geom::Rect& tile, const geom::Rect& rect, const CoarseMap& map,
                                     uint32_t scale, uint32_t radius, float epsilon, float half_width,
                                     const PixelSource& source);

// The sky of `rect`, threshold and softness on a 0..100 scale (clamped); none when nothing is sky.
std::optional<RegionMask> select_sky(const PixelSource& source, const geom::Rect& rect, float threshold,
                                     float softness);

}  // namespace qv::algo
