// Gradient presets built from colour texts, their listing form, and the built-in gradient library.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "doc/gradient_preset.hpp"

namespace qv::presets {

// "#rrggbb" (any number of leading "#", either case) as fractions; a pair that is not hexadecimal reads
// as 0 and characters after the sixth are ignored. Callers check the form first.
std::array<float, 3> hex_to_rgb(std::string_view text);

// RGB stops spaced evenly from 0 to 1 (a single colour at 0), no opacity stops.
doc::GradientPreset gradient_preset_from_hex(std::string name, std::span<const std::string_view> colors);

// {"name", "stops": [[location, "foreground"|"background"|"#rrggbb"], …], "transparency": [[location,
// opacity %], …]}: bytes rounded half away from zero, opacity a whole percent. A number that is not
// finite is null.
nlohmann::json gradient_preset_to_json(const doc::GradientPreset& preset);

// Nine groups: "Basics" (Foreground to Background, Foreground to Transparent, Black, White), then six
// numbered presets each in Blues, Purples, Pinks, Reds, Oranges, Greens, Browns and Grays; 51 in all.
std::vector<doc::GradientPresetGroup> builtin_gradient_groups();

}  // namespace qv::presets
