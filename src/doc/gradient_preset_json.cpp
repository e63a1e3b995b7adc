/*
 * Turns parsed JSON into a gradient preset or an error text. gradient_preset_from_value first
 * finds the name, stops and opacity parts in either accepted layout, then reads them in that order
 * through the helpers. Each helper returns at its first failure and the caller moves that error
 * upward, so a partly filled preset never gets out. Empty stop lists are accepted.
 */
#include "doc/gradient_preset_json.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>

#include "base/json.hpp"

namespace qv::doc {

using base::JsonResult;
using base::unexpected;
using nlohmann::json;

namespace {

// stop_from_value tells the colours apart by position here, so reordering these names changes what
// a stored preset means.
constexpr std::array<std::string_view, 3> kStopColors{"foreground", "background", "rgb"};

// A [a, b] pair's elements, or the error for a value that is not one.
JsonResult<std::pair<const json*, const json*>> pair_of(const json& v) {
  if (!v.is_array()) return unexpected(base::invalid_type(v, "a tuple of size 2"));
  if (v.size() != 2) return unexpected(base::invalid_length(v.size(), "a tuple of size 2"));
  // The pointers refer into `v` and stay usable only while that JSON value lives unchanged.
  return std::pair{&v[0], &v[1]};
}

// Reads one [location, colour] pair: [0.5, {"rgb": [1, 0, 0]}] gives location 0.5, Ref::Rgb and
// red.
JsonResult<PresetStop> stop_from_value(const json& v) {
  auto pair = pair_of(v);
  if (!pair) return unexpected(std::move(pair.error()));
  PresetStop stop;
  auto location = base::read_f32(base::tree_value(*pair->first));
  if (!location) return unexpected(std::move(location.error()));
  stop.location = *location;
  const json& color = *pair->second;
  if (color.is_string()) {
    const std::string& name = color.get_ref<const std::string&>();
    // A bare "rgb" lacks its components. It has to be refused before the lookup, whose index 2
    // would otherwise fall into the Background case below.
    if (name == "rgb") return unexpected(base::invalid_type(color, "newtype variant"));
    auto index = base::variant_index(name, kStopColors);
    if (!index) return unexpected(std::move(index.error()));
    stop.ref = *index == 0 ? PresetStop::Ref::Foreground : PresetStop::Ref::Background;
    return stop;
  }
  // Requiring exactly one key also makes begin() below valid, as an empty object has no first
  // element.
  if (!color.is_object() || color.size() != 1)
    return unexpected(base::invalid_type(color, "string or map with a single key"));
  const std::string& key = color.begin().key();
  const json& payload = color.begin().value();
  auto index = base::variant_index(key, kStopColors);
  if (!index) return unexpected(std::move(index.error()));
  // The keyed spelling of a plain colour, {"foreground": null}, means the same as "foreground"; a
  // payload other than null is an error.
  if (*index < 2) {
    if (!payload.is_null()) return unexpected(base::invalid_type(payload, "unit variant"));
    stop.ref = *index == 0 ? PresetStop::Ref::Foreground : PresetStop::Ref::Background;
    return stop;
  }
  if (!payload.is_array()) return unexpected(base::invalid_type(payload, "an array of length 3"));
  if (payload.size() != 3) return unexpected(base::invalid_length(payload.size(), "an array of length 3"));
  for (size_t c = 0; c < 3; ++c) {
    auto component = base::read_f32(base::tree_value(payload[c]));
    if (!component) return unexpected(std::move(component.error()));
    stop.rgb[c] = *component;
  }
  stop.ref = PresetStop::Ref::Rgb;
  return stop;
}

// One bad stop rejects the whole list rather than being skipped.
JsonResult<std::vector<PresetStop>> stops_from_value(const json& v) {
  if (!v.is_array()) return unexpected(base::invalid_type(v, "a sequence"));
  std::vector<PresetStop> out;
  out.reserve(v.size());
  for (const json& e : v) {
    auto stop = stop_from_value(e);
    if (!stop) return unexpected(std::move(stop.error()));
    out.push_back(*stop);
  }
  return out;
}

// Each element is [location, opacity]: [[0, 1], [1, 0.5]] goes from opaque at the start to half
// opacity at the end.
JsonResult<std::vector<vector::OpacityStop>> opacity_from_value(const json& v) {
  if (!v.is_array()) return unexpected(base::invalid_type(v, "a sequence"));
  std::vector<vector::OpacityStop> out;
  out.reserve(v.size());
  for (const json& e : v) {
    auto pair = pair_of(e);
    if (!pair) return unexpected(std::move(pair.error()));
    auto location = base::read_f32(base::tree_value(*pair->first));
    if (!location) return unexpected(std::move(location.error()));
    auto opacity = base::read_f32(base::tree_value(*pair->second));
    if (!opacity) return unexpected(std::move(opacity.error()));
    out.push_back({*location, *opacity});
  }
  return out;
}

}  // namespace

JsonResult<GradientPreset> gradient_preset_from_value(const json& v) {
  // These point into `v`; null means the part was not given, so both layouts share the reading
  // code below.
  const json *name = nullptr, *stops = nullptr, *opacity = nullptr;
  if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      if (key == "name") name = &value;
      else if (key == "stops") stops = &value;
      else if (key == "opacity") opacity = &value;
    }
    // An object lacking both keys reports "name", as it is tested first.
    if (!name) return unexpected(base::missing_field("name"));
    if (!stops) return unexpected(base::missing_field("stops"));
  } else if (v.is_array()) {
    // The two length checks guarantee that elements 0 and 1 exist, and leave 2 as the sole
    // optional one.
    if (v.size() < 2) return unexpected(base::invalid_length(v.size(), "struct GradientPreset with 3 elements"));
    if (v.size() > 3) return unexpected(base::invalid_length(v.size(), "fewer elements in array"));
    name = &v[0];
    stops = &v[1];
    if (v.size() == 3) opacity = &v[2];
  } else {
    return unexpected(base::invalid_type(v, "struct GradientPreset"));
  }
  GradientPreset out;
  auto read_name = base::read_string(base::tree_value(*name));
  if (!read_name) return unexpected(std::move(read_name.error()));
  out.name = std::move(*read_name);
  auto read_stops = stops_from_value(*stops);
  if (!read_stops) return unexpected(std::move(read_stops.error()));
  out.stops = std::move(*read_stops);
  // Left out, opacity keeps the empty list, which means fully opaque. An explicit null still sets
  // the pointer and is refused as not being a sequence.
  if (opacity) {
    auto read_opacity = opacity_from_value(*opacity);
    if (!read_opacity) return unexpected(std::move(read_opacity.error()));
    out.opacity_stops = std::move(*read_opacity);
  }
  return out;
}

}  // namespace qv::doc
