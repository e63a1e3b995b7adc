// Small readers of JSON values the panels are handed: vectors of up to four numbers in a parameter
// object, read component by component so that a missing, short or malformed vector still gives four
// values; texts; number pairs and lists; a spelling result's first suggestion. None of them fails:
// a value of another shape reads as the fallback or as nothing.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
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

// A dialog's parameters from its field map: a copy of every entry except the markers, the keys of two
// characters or more that begin with "__" (so "_a" and "_" stay). Anything but an object gives {}.
nlohmann::json dialog_params_from_fields(const nlohmann::json& fields);

// For each name of `names` that is a key of `object`, in the order of `names`: the name and a copy of
// its value. Names that are not keys, and any `object` that is no object, give nothing.
std::vector<std::pair<std::string, nlohmann::json>> json_fields_present(std::span<const std::string_view> names,
                                                                        const nlohmann::json& object);

// The first two elements of the array under `key` as 64-bit floats (each from its stored form:
// unsigned, signed or floating) when `object` is an object, the entry an array of at least two
// elements and both of them numbers; further elements are ignored. Nothing otherwise.
std::optional<std::pair<double, double>> json_number_pair(const nlohmann::json& object, std::string_view key);

// Every element of `values` that is a number, in order, as a 64-bit float; other elements (and any
// value that is no array) give nothing.
std::vector<double> json_numbers_to_f64(const nlohmann::json& values);

// The first element of the "suggestions" list of a spelling result, when the result is an object, the
// list is not empty and its first element is a text; nothing otherwise.
std::optional<std::string> first_suggestion(const nlohmann::json& result);

}  // namespace qv::ui
