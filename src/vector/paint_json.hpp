// Reading paint values from command parameters: the colour form shared by the shape and type
// commands.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "color/color.hpp"
#include "vector/fill.hpp"
#include "vector/path.hpp"

namespace qv::vector {

// The colour of a command parameter, always an RGB colour (fourth component 0):
// - an array of at least three elements: r, g, b (and alpha, element 3, else 1.0) as normalised
//   components, unclamped; an element that is not a number counts as 0, elements past 3 are ignored;
// - a string of six or eight hexadecimal digits RRGGBB[AA] after any leading '#' characters.
// Anything else, and a component that is not finite once narrowed to f32 (1e39 would be stored as
// infinity and make every later save fail), gives no colour: the caller leaves its value as it was.
std::optional<color::Color> color_from_json(const nlohmann::json& value);

// A "fill" parameter: null gives no fill; a colour a solid fill; {"gradient": {...}} (its
// "opacityStops" are [location, percent] pairs) or {"pattern": name, "id": id?, "scale": percent,
// "angle": degrees} those fills. A pattern is only named here; the caller resolves it against the
// patterns it knows. The message is the user's text.
base::expected<std::optional<Fill>, std::string> fill_from_json(const nlohmann::json& value);

// A "stroke" parameter laid over `base` (or, without one, the default stroke painted `default_color`):
// null or false give no stroke; an object sets the keys it names; any other value keeps the base.
base::expected<std::optional<ShapeStroke>, std::string> stroke_from_json(const nlohmann::json& value,
                                                                       const std::optional<ShapeStroke>& base,
                                                                       const color::Color& default_color);

// "#rrggbb", with an alpha byte when alpha is below 1, of the colour's display RGB.
std::string color_to_hex(const color::Color& color);
// The printed forms read back by the readers above (8-bit colours, percent scales and opacity).
nlohmann::json fill_to_json(const Fill& fill);
nlohmann::json stroke_to_json(const ShapeStroke& stroke);

}  // namespace qv::vector
