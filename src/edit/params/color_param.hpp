// The colour parameter of the painting commands: "#rrggbb" with optional alpha digits, or an array of at
// least three normalised numbers; anything else is the caller's default.
#pragma once

#include <array>
#include <nlohmann/json.hpp>

namespace qv::edit {

// A string: every leading "#" stripped, three hexadecimal pairs for red, green and blue (each /255; a
// pair may start with "+"), a fourth pair for alpha when present and readable (else 1). An array of three
// or more: elements as they are (non-numbers 0), alpha the fourth or 1. Otherwise, or when the string has
// fewer than six bytes left or an unreadable colour pair, `def` whole.
std::array<float, 4> color_param_or_default(const nlohmann::json* value, const std::array<float, 4>& def);

}  // namespace qv::edit
