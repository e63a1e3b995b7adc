// Parts of a new engine built from fixed defaults: the clone sources with their overlay, the preset
// libraries, and which columns the measurement log records; and the "presets" member the preferences
// file keeps the preset libraries in.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "presets/library_records.hpp"

namespace qv::engine {

struct ClonePoint {
  double x = 0, y = 0;
  friend bool operator==(const ClonePoint&, const ClonePoint&) = default;
};

struct CloneSource {
  std::optional<ClonePoint> source;
  std::optional<ClonePoint> anchor;
  std::optional<uint64_t> layer;
  double width = 100.0;  // percent
  double height = 100.0;
  double rotation = 0.0;  // degrees
  bool flip_h = false;
  bool flip_v = false;
  friend bool operator==(const CloneSource&, const CloneSource&) = default;
};

// The matrix, row by row, that takes a destination offset from a clone source's anchor to the offset
// it samples from the source point: the offset turned by `rotation` degrees, then divided by the
// scales (`width` and `height` in percent, each floored at 0.1 % and negated by its flip). The identity
// for 100 %, 0 degrees and no flips.
std::array<double, 4> clone_transform_matrix(double width, double height, double rotation, bool flip_h, bool flip_v);

struct CloneOverlay {
  std::string blend = "normal";  // normal, darken, lighten, difference
  float opacity = 100.0f;
  bool show = true;
  bool clipped = true;
  bool auto_hide = true;
  bool invert = false;
  friend bool operator==(const CloneOverlay&, const CloneOverlay&) = default;
};

// The preset libraries as the preferences file keeps them; a library that is none is written as null
// and a reload leaves the engine's list of that kind alone.
using PresetLibraries = presets::PresetLibraries;

struct EnginePresets {
  std::array<CloneSource, 5> clone_sources;
  CloneOverlay overlay;
  uint32_t active_clone_source = 0;
  PresetLibraries libraries;
};

EnginePresets default_engine_presets();

// A clone source as the listing shows it, every key always present: points as [x, y] or null, "offset"
// source minus anchor (null unless both are set), "layer" null when none; a number that is not finite
// is null.
nlohmann::json clone_source_to_json(const CloneSource& slot, size_t index);
nlohmann::json clone_overlay_to_value(const CloneOverlay& overlay);

struct MeasurementDataPoints {
  std::vector<std::string> selection;
  std::vector<std::string> ruler;
  std::vector<std::string> count;
  friend bool operator==(const MeasurementDataPoints&, const MeasurementDataPoints&) = default;
};

MeasurementDataPoints default_measurement_data_points();

// The "presets" member: exactly the keys "gradients", "gradient", "styles", "shapes", "pattern_groups",
// "tool_presets" and "custom_shapes". When the libraries cannot be written (a text that is not UTF-8, a
// number that is not finite) the member the file had before is kept (null without one), so a bad entry
// never wipes the user's presets from the file.
nlohmann::json presets_section_to_json(const PresetLibraries& libraries, const nlohmann::json* previous);

struct Engine;
// The engine's libraries as the file keeps them: all seven.
PresetLibraries persisted_presets(const Engine& engine);
// The member keys of the root object's "presets" object in the preferences text, in text order with
// repeats kept (a parsed value keeps only a repeated key's last value); empty when the text holds no
// such object or does not parse.
std::vector<std::string> presets_section_keys(std::string_view preferences_text);
// Installs the libraries a "presets" member holds (an object of the seven keys, or an array of them by
// position), each replacing the engine's library of its kind; absent and null ones change nothing. Any
// value that does not read, and an object whose `keys_in_text` name one of the seven twice, leaves the
// engine as it was and is the error ("presets: missing field `name`", "presets: duplicate field
// `styles`"). A member that is not an object or an array is ignored. True when the member was read
// (the library revision then moved on, also when it held nothing).
base::expected<bool, std::string> apply_persisted_presets(Engine& engine, const nlohmann::json& value,
                                                          std::span<const std::string> keys_in_text = {});

}  // namespace qv::engine
