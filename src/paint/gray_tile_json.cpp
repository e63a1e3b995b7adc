#include "paint/gray_tile_json.hpp"

#include <algorithm>

#include "base/json_read.hpp"
#include "base/pretty_json_writer.hpp"

namespace qv::paint {

using nlohmann::json;

namespace {

std::string data_text(const GrayTile& tile) {
  std::vector<uint8_t> bytes(tile.data.size() * 2);
  for (size_t i = 0; i < tile.data.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(tile.data[i] & 0xff);
    bytes[2 * i + 1] = static_cast<uint8_t>(tile.data[i] >> 8);
  }
  return base64_encode(bytes);
}

base::expected<std::vector<uint16_t>, std::string> read_data(const json& v) {
  if (v.is_string()) {
    auto bytes = base64_decode(v.get_ref<const std::string&>());
    if (!bytes) return base::unexpected(std::string("invalid base64 in tile data"));
    std::vector<uint16_t> out(bytes->size() / 2);  // an odd last byte is dropped
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<uint16_t>((*bytes)[2 * i] | (*bytes)[2 * i + 1] << 8);
    return out;
  }
  if (v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_number(); })) {
    std::vector<uint16_t> out;
    out.reserve(v.size());
    for (const json& e : v) {
      const float x = std::clamp(e.get<float>(), 0.0f, 1.0f);
      out.push_back(static_cast<uint16_t>(std::clamp(x * 65535.0f + 0.5f, 0.0f, 65535.0f)));
    }
    return out;
  }
  return base::unexpected(std::string("data did not match any variant of untagged enum DataIn"));
}

}  // namespace

json gray_tile_form(const GrayTile& tile) {
  return {{"width", tile.width}, {"height", tile.height}, {"data", data_text(tile)}};
}

json gray_tile_to_value(std::string_view name, const GrayTile& tile) {
  json out = json::object();
  out[std::string(name)] = gray_tile_form(tile);
  return out;
}

void gray_tile_to_json_text(std::string& out, std::string_view name, const GrayTile& tile) {
  out += '{';
  base::append_json_string(out, name);
  out += ":{\"width\":" + std::to_string(tile.width) + ",\"height\":" + std::to_string(tile.height) + ",\"data\":";
  base::append_json_string(out, data_text(tile));
  out += "}}";
}

base::expected<GrayTile, std::string> gray_tile_from_value(const json& value) {
  const json* fields[3] = {nullptr, nullptr, nullptr};
  static constexpr const char* kNames[3] = {"width", "height", "data"};
  if (value.is_object()) {
    for (int i = 0; i < 3; ++i)
      if (auto it = value.find(kNames[i]); it != value.end()) fields[i] = &*it;
    for (int i = 0; i < 3; ++i)
      if (!fields[i]) return base::unexpected(base::missing_field(kNames[i]));
  } else if (value.is_array()) {
    if (value.size() < 3)
      return base::unexpected(base::invalid_length(value.size(), "struct GrayTileIn with 3 elements"));
    if (value.size() > 3) return base::unexpected(base::invalid_length(value.size(), "fewer elements in array"));
    for (int i = 0; i < 3; ++i) fields[i] = &value[static_cast<size_t>(i)];
  } else {
    return base::unexpected(base::invalid_type(value, "struct GrayTileIn"));
  }
  auto width = base::read_unsigned(base::tree_value(*fields[0]), 0xffffffffu, "u32");
  if (!width) return base::unexpected(std::move(width.error()));
  auto height = base::read_unsigned(base::tree_value(*fields[1]), 0xffffffffu, "u32");
  if (!height) return base::unexpected(std::move(height.error()));
  auto data = read_data(*fields[2]);
  if (!data) return base::unexpected(std::move(data.error()));
  const uint64_t expected = *width * *height;
  if (expected == 0 || expected != data->size())
    return base::unexpected("tile data has " + std::to_string(data->size()) + " samples, expected " +
                            std::to_string(*width) + "\u00d7" + std::to_string(*height));
  return GrayTile{static_cast<uint32_t>(*width), static_cast<uint32_t>(*height), std::move(*data)};
}

}  // namespace qv::paint
