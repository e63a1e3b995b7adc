// The identifiers of the blend modes as stored in files, in BlendMode order.
#pragma once

#include <array>
#include <string_view>

namespace qv::color {

inline constexpr std::array<std::string_view, 28> kBlendModeNames{
    "PassThrough", "Normal",      "Dissolve",   "Darken",      "Multiply",   "ColorBurn",    "LinearBurn",
    "DarkerColor", "Lighten",     "Screen",     "ColorDodge",  "LinearDodge", "LighterColor", "Overlay",
    "SoftLight",   "HardLight",   "VividLight", "LinearLight", "PinLight",   "HardMix",      "Difference",
    "Exclusion",   "Subtract",    "Divide",     "Hue",         "Saturation", "Color",        "Luminosity"};

}  // namespace qv::color
