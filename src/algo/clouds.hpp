// The cloud pattern of the render filters: fractal value noise that depends only on a pixel's canvas
// position, the scale and the seed, running from the foreground to the background colour.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "geom/geom.hpp"

namespace qv::algo {

// Noise value in [0, 1] at canvas position (x, y) (pixel centres at whole + 0.5): octaves of smoothly
// interpolated lattice values, the first with cells `scale` pixels wide, each next one half as wide and
// half as strong, down to cells of about two pixels.
float cloud_value(double x, double y, float scale, uint32_t seed);

// Fills `rgba` (straight display RGBA, four floats per pixel of `rect`, row by row) with the cloud
// colour c = foreground + t (background - foreground) per colour channel: as (c, 1), or with
// `difference` as |old - c| per colour channel keeping the old alpha. Never fails; a list shorter than
// the rectangle is filled as far as it goes.
void clouds_noise(const geom::Rect& rect, std::span<float> rgba, float scale, uint32_t seed,
                  const std::array<float, 4>& foreground, const std::array<float, 4>& background, bool difference);

}  // namespace qv::algo
