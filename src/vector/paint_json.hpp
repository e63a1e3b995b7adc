// Reading paint values from command parameters: the colour form shared by the shape and type
// commands.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "color/color.hpp"

namespace qv::vector {

// The colour of a command parameter, always an RGB colour (fourth component 0):
// - an array of at least three elements: r, g, b (and alpha, element 3, else 1.0) as normalised
//   components, unclamped; an element that is not a number counts as 0, elements past 3 are ignored;
// - a string of six or eight hexadecimal digits RRGGBB[AA] after any leading '#' characters.
// Anything else, and a component that is not finite once narrowed to f32 (1e39 would be stored as
// infinity and make every later save fail), gives no colour: the caller leaves its value as it was.
std::optional<color::Color> color_from_json(const nlohmann::json& value);

}  // namespace qv::vector
