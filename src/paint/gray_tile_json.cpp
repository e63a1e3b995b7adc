#include "paint/gray_tile_json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "base/json_read.hpp"
#include "base/json_text.hpp"
#include "base/pretty_json_writer.hpp"
#include "paint/brush_tip.hpp"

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

using Samples = base::expected<std::vector<uint16_t>, std::string>;

constexpr const char* kFieldNames[3] = {"width", "height", "data"};
constexpr std::string_view kNotData = "data did not match any variant of untagged enum DataIn";

// Two bytes a sample, low byte first; an odd last byte is dropped.
Samples samples_from_base64(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes) return base::unexpected(std::string("invalid base64 in tile data"));
  std::vector<uint16_t> out(bytes->size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>((*bytes)[2 * i] | (*bytes)[2 * i + 1] << 8);
  return out;
}

// A normalised number, in 32-bit float arithmetic as the tiles were made: 0.5 gives 32768.
uint16_t sample_from_number(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return static_cast<uint16_t>(std::clamp(x * 65535.0f + 0.5f, 0.0f, 65535.0f));
}

// A number that a 32-bit float holds: one beyond its range is no sample value, not an infinity.
bool fits_f32(double x) {
  return std::isfinite(x) && std::fabs(x) <= static_cast<double>(std::numeric_limits<float>::max());
}

Samples samples_of(const DataIn& d) {
  if (const auto* text = std::get_if<std::string>(&d.value)) return samples_from_base64(*text);
  const auto& numbers = std::get<std::vector<float>>(d.value);
  std::vector<uint16_t> out;
  out.reserve(numbers.size());
  for (float x : numbers) out.push_back(sample_from_number(x));
  return out;
}

base::expected<uint32_t, std::string> read_side(const json& v) {
  auto side = base::read_unsigned(base::tree_value(v), 0xffffffffu, "u32");
  if (!side) return base::unexpected(std::move(side.error()));
  return static_cast<uint32_t>(*side);
}

// The tile once its fields are read: a tile with no sample, or with a count other than width × height,
// is refused rather than handed to brushes that index it by its sides.
base::expected<GrayTile, std::string> sized_tile(uint32_t width, uint32_t height, std::vector<uint16_t> samples) {
  const uint64_t expected = uint64_t{width} * height;
  if (expected == 0 || expected != samples.size())
    return base::unexpected("tile data has " + std::to_string(samples.size()) + " samples, expected " +
                            std::to_string(width) + "\u00d7" + std::to_string(height));
  // Tips and texture tiles are held to the tip files' bounds, so no JSON tile is one a brush file
  // could not carry.
  if (width > kTipMaxSide || height > kTipMaxSide || expected > kTipMaxSamples)
    return base::unexpected("brush tip size out of range: " + std::to_string(width) + " x " + std::to_string(height));
  return GrayTile{width, height, std::move(samples)};
}

Samples read_data(const base::JsonNode& n) {
  using K = base::JsonNode::Kind;
  if (n.kind == K::String) return samples_from_base64(n.text);
  if (n.kind == K::Array && std::all_of(n.items.begin(), n.items.end(), [](const auto& e) { return e.is_number() && fits_f32(e.as_double()); })) {
    std::vector<uint16_t> out;
    out.reserve(n.items.size());
    for (const base::JsonNode& e : n.items) out.push_back(sample_from_number(static_cast<float>(e.as_double())));
    return out;
  }
  return base::unexpected(std::string(kNotData));
}

}  // namespace

base::expected<DataIn, std::string> tile_data_from_value(const json& v) {
  if (v.is_string()) return DataIn{v.get<std::string>()};
  if (v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_number() && fits_f32(e.get<double>()); })) {
    std::vector<float> out;
    out.reserve(v.size());
    for (const json& e : v) out.push_back(e.get<float>());
    return DataIn{std::move(out)};
  }
  return base::unexpected(std::string(kNotData));
}

base::expected<DataIn, base::JsonTextError> json_parse_tile_data(std::string_view text) {
  auto n = base::parse_json_nodes(text);
  if (!n) return base::unexpected(std::move(n.error()));
  // The whole value is read first, so the error sits where it ends.
  auto d = tile_data_from_value(base::json_from_node(*n));
  if (!d) return base::unexpected(n->error(std::move(d.error())));
  return std::move(*d);
}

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
  // Read in the order a parsed object yields its members ("data", "height", "width"), so of several
  // bad members the first key is named; an array gives width, height, data.
  int order[3] = {0, 1, 2};
  if (value.is_object()) {
    for (int i = 0; i < 3; ++i)
      if (auto it = value.find(kFieldNames[i]); it != value.end()) fields[i] = &*it;
    order[0] = 2, order[2] = 0;
  } else if (value.is_array()) {
    if (value.size() < 3)
      return base::unexpected(base::invalid_length(value.size(), "struct GrayTileIn with 3 elements"));
    if (value.size() > 3) return base::unexpected(base::invalid_length(value.size(), "fewer elements in array"));
    for (int i = 0; i < 3; ++i) fields[i] = &value[static_cast<size_t>(i)];
  } else {
    return base::unexpected(base::invalid_type(value, "struct GrayTileIn"));
  }
  uint32_t sides[2] = {0, 0};
  std::optional<DataIn> data;
  for (int i : order) {
    if (!fields[i]) continue;
    if (i == 2) {
      auto d = tile_data_from_value(*fields[i]);
      if (!d) return base::unexpected(std::move(d.error()));
      data = std::move(*d);
    } else {
      auto side = read_side(*fields[i]);
      if (!side) return base::unexpected(std::move(side.error()));
      sides[i] = *side;
    }
  }
  // Presence is tested once the members are read, before the data is decoded.
  for (int i = 0; i < 3; ++i)
    if (!fields[i]) return base::unexpected(base::missing_field(kFieldNames[i]));
  auto samples = samples_of(*data);
  if (!samples) return base::unexpected(std::move(samples.error()));
  return sized_tile(sides[0], sides[1], std::move(*samples));
}

base::expected<GrayTile, std::string> gray_tile_from_value(const json* value) {
  if (!value) return base::unexpected(std::string("invalid type: unit variant, expected newtype variant"));
  return gray_tile_from_value(*value);
}

base::expected<GrayTile, base::JsonTextError> gray_tile_from_json_text(const base::JsonNode& value) {
  using K = base::JsonNode::Kind;
  const auto fail = [](const base::JsonNode& at, std::string message) { return base::unexpected(at.error(std::move(message))); };
  const base::JsonNode* fields[3] = {nullptr, nullptr, nullptr};
  if (value.kind == K::Object) {
    // The text keeps every member, so a repeated one is seen and refused, even with the same value.
    for (const base::JsonMember& m : value.members)
      for (int i = 0; i < 3; ++i) {
        if (m.key != kFieldNames[i]) continue;
        if (fields[i]) return fail(m.value, base::duplicate_field(m.key));
        fields[i] = &m.value;
      }
    for (int i = 0; i < 3; ++i)
      if (!fields[i]) return fail(value, base::missing_field(kFieldNames[i]));
  } else if (value.kind == K::Array) {
    if (value.items.size() < 3)
      return fail(value, base::invalid_length(value.items.size(), "struct GrayTileIn with 3 elements"));
    if (value.items.size() > 3) return fail(value.items[3], "trailing characters");
    for (int i = 0; i < 3; ++i) fields[i] = &value.items[static_cast<size_t>(i)];
  } else {
    return fail(value, base::invalid_type(value, "struct GrayTileIn"));
  }
  auto width = read_side(base::json_from_node(*fields[0]));
  if (!width) return fail(*fields[0], std::move(width.error()));
  auto height = read_side(base::json_from_node(*fields[1]));
  if (!height) return fail(*fields[1], std::move(height.error()));
  auto data = read_data(*fields[2]);
  if (!data) return fail(*fields[2], std::move(data.error()));
  auto tile = sized_tile(*width, *height, std::move(*data));
  if (!tile) return fail(value, std::move(tile.error()));
  return std::move(*tile);
}

}  // namespace qv::paint
