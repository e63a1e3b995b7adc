// How a grey tile travels in JSON: {"width", "height", "data"} with the samples as base64 of their
// little-endian bytes, wrapped as the single member the caller names ("sampled" for a brush tip, "tile"
// for a texture). Reading also takes the three fields as an array and the samples as a list of numbers
// from 0 to 1, and refuses a tile whose sample count is not width × height.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "base/json_text.hpp"
#include "paint/gray_tile.hpp"

namespace qv::paint {

// The `data` member as given: base64 text (kept as it stands) or a list of numbers, each a 32-bit float.
// Anything else, a number beyond the 32-bit range included, is "data did not match any variant of
// untagged enum DataIn".
struct DataIn {
  std::variant<std::string, std::vector<float>> value;
  friend bool operator==(const DataIn&, const DataIn&) = default;
};
base::expected<DataIn, std::string> tile_data_from_value(const nlohmann::json& value);
base::expected<DataIn, base::JsonTextError> json_parse_tile_data(std::string_view text);

// {"width", "height", "data"}, the tile's own form.
nlohmann::json gray_tile_form(const GrayTile& tile);
// {name: gray_tile_form(tile)}.
nlohmann::json gray_tile_to_value(std::string_view name, const GrayTile& tile);
// Appends {"name":{"width":W,"height":H,"data":"..."}} without white space.
void gray_tile_to_json_text(std::string& out, std::string_view name, const GrayTile& tile);
// The tile from its form (the value found under the caller's member).
base::expected<GrayTile, std::string> gray_tile_from_value(const nlohmann::json& value);
// The same for a variant's payload that may be missing: null is "invalid type: unit variant, expected
// newtype variant".
base::expected<GrayTile, std::string> gray_tile_from_value(const nlohmann::json* value);
// The same from JSON text, as the text reader's node tree gives the member's value: the same messages,
// placed where the offending value ends. Unlike a parsed value the text still shows a repeated member
// ("duplicate field `width`"), and a fourth array element is "trailing characters".
base::expected<GrayTile, base::JsonTextError> gray_tile_from_json_text(const base::JsonNode& value);

}  // namespace qv::paint
