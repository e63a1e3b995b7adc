// Small readers of JSON values the panels are handed: vectors of up to four numbers in a parameter
// object, read component by component so that a missing, short or malformed vector still gives four
// values; texts; colours; number pairs and lists; a spelling result's first suggestion; the layers a
// command result names and the Gradient Map's stops. None of them fails: a value of another shape reads
// as the fallback or as nothing, and an element of a list that does not fit is skipped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/adjustment.hpp"

namespace qv::ui {

// Component i is element i of the array under `key` when that element is a number, else the default's;
// anything but an object holding an array there gives the default. Allocates nothing.
std::array<float, 4> f32x4_field_or_default(const nlohmann::json& object, std::string_view key,
                                            const std::array<float, 4>& fallback);

// A copy of the text under `key`, or of `fallback` when the key is missing, holds another type or
// `object` is no object.
std::string json_get_str_or(const nlohmann::json& object, std::string_view key, std::string_view fallback);

// A colour of three components from 0 to 1: "#rrggbb" (any number of leading "#", case-free, extra
// characters ignored) or an array of up to three numbers replacing the fallback's components; anything
// else the fallback.
std::array<float, 3> json_rgb(const nlohmann::json& value, const std::array<float, 3>& fallback);
// The same colour under `key` of an object; the fallback when it is missing or `params` is no object.
std::array<float, 3> json_get_rgb(const nlohmann::json& params, std::string_view key,
                                  const std::array<float, 3>& fallback);

// A dialog's parameters from its field map: a copy of every entry except the markers, the keys of two
// characters or more that begin with "__" (so "_a" and "_" stay). Anything but an object gives {}.
nlohmann::json dialog_params_from_fields(const nlohmann::json& fields);

// For each name of `names` that is a key of `object`, in the order of `names`: the name and a copy of
// its value. Names that are not keys, and any `object` that is no object, give nothing.
std::vector<std::pair<std::string, nlohmann::json>> json_fields_present(
    std::span<const std::string_view> names, const nlohmann::json& object);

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

// For each element of `list` that is an object whose "layer" is a non-negative integer (stored signed
// or unsigned; a float such as 3.0 is no id): that id and its "name" when that is a text, else the empty
// text. Other elements, and any `list` that is no array, give nothing.
std::vector<std::pair<uint64_t, std::string>> layer_name_entries(const nlohmann::json& list);

// The Gradient Map editor's "stops": for each element that is an array of at least two elements whose
// first is a number, the stop at that number as a 32-bit float clamped into 0..1 (NaN as 0) with the
// second element's colour (`json_rgb` over black). Other elements, and any value that is no array, give
// nothing; reading ends once `most` stops are read, so a huge outside list costs no more than that.
std::vector<doc::GradientMapStop> gradient_map_stops(const nlohmann::json& stops,
                                                     size_t most = std::numeric_limits<size_t>::max());
// The same stops into `out`, which keeps its storage: the editor reads them on every frame.
void gradient_map_stops_into(std::vector<doc::GradientMapStop>& out, const nlohmann::json& stops,
                             size_t most = std::numeric_limits<size_t>::max());

}  // namespace qv::ui
