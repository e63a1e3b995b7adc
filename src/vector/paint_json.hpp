// Reading paint values from command parameters: the colour form shared by the shape and type
// commands.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "color/color.hpp"
#include "vector/fill.hpp"
#include "vector/path.hpp"

namespace qv::vector {

// Why a value is no colour: not one of the forms below, or a component beyond the f32 range.
enum class ColorFault : uint8_t { Form, Range };

// The colour of a command parameter, always an RGB colour (fourth component 0):
// - an array of at least three numbers: r, g, b (and alpha, element 3, else 1.0) as normalised
//   components, unclamped; elements past 3 are not read;
// - a string of six or eight hexadecimal digits RRGGBB[AA] after any leading '#' characters.
// Anything else, an element up to the alpha that is not a number, and a component that does not fit
// an f32 (1e39 would be stored as infinity and make every later save fail), gives no colour. These are
// the forms every command's colour takes; a command refuses a present colour that gives none.
base::expected<color::Color, ColorFault> read_color(const nlohmann::json& value);
// `read_color` without the reason.
std::optional<color::Color> color_from_json(const nlohmann::json& value);
// The refusal's text: "`{key}` must be "#rrggbb" or [r, g, b] in 0..1" for a value of no colour form,
// "`{key}` must hold finite numbers" for a component beyond the f32 range.
std::string color_fault_message(ColorFault fault, std::string_view key);

// A "fill" parameter: null gives no fill; a colour a solid fill; {"gradient": {...}} (its "stops" are
// [location, colour] pairs, its "opacityStops" [location, percent] pairs) or {"pattern": name,
// "id": id?, "scale": percent, "angle": degrees} those fills. A pattern is only named here; the caller
// resolves it against the patterns it knows. A gradient stop that is not such a pair is refused, its
// place under `key` named ("`fill.gradient.stops[1][1]` must be ..."). The message is the user's text.
base::expected<std::optional<Fill>, std::string> fill_from_json(const nlohmann::json& value,
                                                                std::string_view key = "fill");

// A "stroke" parameter laid over `base` (or, without one, the default stroke painted `default_color`):
// null or false give no stroke; true keeps the base; an object sets the keys it names; any other value
// (a colour alone) is refused.
base::expected<std::optional<ShapeStroke>, std::string> stroke_from_json(const nlohmann::json& value,
                                                                       const std::optional<ShapeStroke>& base,
                                                                       const color::Color& default_color);

// "#rrggbb", with an alpha byte when alpha is below 1, of the colour's display RGB.
std::string color_to_hex(const color::Color& color);
// The printed forms read back by the readers above (8-bit colours, percent scales and opacity).
nlohmann::json fill_to_json(const Fill& fill);
nlohmann::json stroke_to_json(const ShapeStroke& stroke);

}  // namespace qv::vector
