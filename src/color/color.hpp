// The colour value the document model stores (fills, gradient stops, effect, text colours) and the
// conversions between colour modes and display RGB.
// Components are normalised to 0..1 and read according to `mode`; Lab is stored as
// L/100, (a+128)/255, (b+128)/255. Alpha is straight and no conversion reads it.
#pragma once

#include <array>

#include "raster/pixel_format.hpp"

namespace qv::color {

using raster::ColorMode;

struct Color {
  ColorMode mode = ColorMode::Rgb;
  std::array<float, 4> c{0, 0, 0, 0};
  float alpha = 1.0f;
  // Field-by-field IEEE equality (NaN never equal, +0 == -0), as document-model equality requires.
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

using Rgb = std::array<float, 3>;   // display RGB: gamma-encoded sRGB, nominally 0..1
using Cmyk = std::array<float, 4>;  // ink amounts, 0 no ink .. 1 full ink
using Lab = std::array<float, 3>;   // CIE L*a*b* (D50) in real units: L 0..100, a and b about -128..127
using Rgba = std::array<float, 4>;  // display RGBA, straight alpha

// All conversions below are pure per-pixel arithmetic in f32: no lock, no allocation, no error.
// CMYK conversions additionally depend on the calling thread's display slot
// (display_transform.hpp): the document's transform pair when one is installed, else the built-in
// default transforms, else the fixed formulas.

// Display RGB of a colour of any mode; alpha is ignored. Grey modes repeat c[0], RGB-like modes pass
// c[0..2] through unclamped, CMYK goes through cmyk_to_rgb, Lab through lab_to_srgb.
Rgb color_to_rgb(const Color& color);

// CMYK to display RGB. Inputs are not clamped on any path.
Rgb cmyk_to_rgb(const Cmyk& cmyk);

// Display RGB to CMYK. The transform paths clamp the input to 0..1; the formula path does not.
Cmyk rgb_to_cmyk(const Rgb& rgb);

// The sRGB transfer curve: linear light to the gamma-encoded value and back, unclamped.
float srgb_encode(float linear);
float srgb_decode(float encoded);

// Lab (D50) to gamma-encoded sRGB, clamped to 0..1 in linear light before encoding.
Rgb lab_to_srgb(const Lab& lab);

// Gamma-encoded sRGB to Lab (D50). Nothing is clamped.
Lab srgb_to_lab(const Rgb& rgb);

// The fixed CMYK formulas, used when no colour transform is available (and by tests that pin them).
Rgb cmyk_to_rgb_formula(const Cmyk& cmyk);
Cmyk rgb_to_cmyk_formula(const Rgb& rgb);

}  // namespace qv::color
