// HSL conversions of the adjustments, and the backdrop of Multichannel documents (their spot channels
// printed as inks on white paper).
#pragma once

#include <array>
#include <vector>

#include "color/luma.hpp"
#include "compose/records.hpp"
#include "doc/document.hpp"
#include "geom/geom.hpp"

namespace qv::compose {

struct Hsl {
  float h = 0, s = 0, l = 0;  // hue in turns (0..1), saturation and lightness 0..1
};

// Hue 0 and saturation 0 when the chroma is below 1e-7.
Hsl rgb_to_hsl(float r, float g, float b);

// Hue in turns, any value (reduced modulo 1).
std::array<float, 3> hsl_to_rgb(float h, float s, float l);

// Luma weights of the adjustments (not those of the non-separable blend modes).
using color::luma;

// width × height RGBA f32 of `rect`, row-major, alpha 1: white paper, then every channel with a spot
// colour, in channel order, multiplied in by its value and pulled towards its flat ink by its solidity.
PixelPlane multichannel_backdrop(const doc::Document& document, const geom::Rect& rect);

}  // namespace qv::compose
