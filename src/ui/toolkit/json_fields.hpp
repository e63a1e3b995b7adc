// Small vectors of up to four numbers in a JSON parameter object, read component by component so that a
// missing, short or malformed vector still gives four values.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace qv::ui {

// Component i is element i of the array under `key` when that element is a number, else the default's;
// anything but an object holding an array there gives the default. Allocates nothing.
std::array<float, 4> f32x4_field_or_default(const nlohmann::json& object, std::string_view key,
                                            const std::array<float, 4>& fallback);

// A copy of the text under `key`, or of `fallback` when the key is missing, holds another type or
// `object` is no object.
std::string json_get_str_or(const nlohmann::json& object, std::string_view key, std::string_view fallback);

}  // namespace qv::ui
