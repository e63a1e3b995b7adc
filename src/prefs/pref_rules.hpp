// The checks a single preference change passes before it reaches the record, keyed by its dotted path:
// choice words, numeric ranges, "#rrggbb" colours and the language code. The preference pages use the
// same tables to offer choices, limits and swatches.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/expected.hpp"

namespace qv::prefs {

// The allowed words of an enumerated path, in offered order; empty when the path has none.
std::span<const std::string_view> pref_choices(std::string_view path);
// The inclusive range of a numeric path.
std::optional<std::pair<double, double>> pref_range(std::string_view path);
bool is_color_pref(std::string_view path);
// "#rrggbb" after trimming white space and any number of leading "#".
std::optional<std::array<uint8_t, 3>> parse_hex_color(std::string_view text);

// The rules for one (path, value), in their order; the message of the first that fails. Shortcut paths
// are not judged here beyond their kind.
base::expected<void, std::string> check_pref_rules(std::string_view path, const nlohmann::json& value);

}  // namespace qv::prefs
