// The colour value the document model stores (fills, gradient stops, effect, text colours).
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

}  // namespace qv::color
