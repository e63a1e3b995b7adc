// Small vectors of up to four numbers in a JSON parameter object, read component by component so that a
// missing, short or malformed vector still gives four values.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::ui {

// Component i is element i of the array under `key` when that element is a number, else the default's;
// anything but an object holding an array there gives the default. Allocates nothing.
std::array<float, 4> f32x4_field_or_default(const nlohmann::json& object, std::string_view key,
                                            const std::array<float, 4>& fallback);

// A copy of the text under `key`, or of `fallback` when the key is missing, holds another type or
// `object` is no object.
std::string json_get_str_or(const nlohmann::json& object, std::string_view key, std::string_view fallback);

// The first two elements of the array under `key` when both are numbers (further elements ignored);
// nothing for anything else.
std::optional<std::pair<double, double>> json_number_pair(const nlohmann::json& object, std::string_view key);
// Every element of the list that is a number, in order, as a double; other elements are skipped, and a
// value that is no list gives none.
std::vector<double> json_numbers_to_f64(const nlohmann::json& list);
// The first element of the object's "suggestions" list when it is a text; nothing otherwise.
std::optional<std::string> first_suggestion(const nlohmann::json& value);

}  // namespace qv::ui
