// The JSON record of a colour ({"mode", "c", "alpha"}) and the colour-mode names, read and written
// alike by text styles and by the document manifest.
#pragma once

#include <array>
#include <string_view>

#include "base/json_codec.hpp"
#include "color/color.hpp"

namespace qv::doc {

inline constexpr std::array<std::string_view, 8> kColorModeNames{"Bitmap", "Grayscale", "Indexed",      "Rgb",
                                                                 "Cmyk",   "Lab",       "Multichannel", "Duotone"};

using ColorModeCodec = base::EnumCodec<raster::ColorMode, kColorModeNames>;
// `mode`, `c` (exactly four f32) and `alpha`, all required.
QV_JSON_CODEC(ColorCodec, color::Color);

}  // namespace qv::doc
