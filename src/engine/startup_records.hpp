// Parts of a new engine built from fixed defaults: the clone sources with their overlay, the preset
// libraries, and which columns the measurement log records; and the "presets" member the preferences
// file keeps the preset libraries in.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qv::engine {

struct ClonePoint {
  double x = 0, y = 0;
  friend bool operator==(const ClonePoint&, const ClonePoint&) = default;
};

struct CloneSourceSlot {
  std::optional<ClonePoint> source;
  std::optional<ClonePoint> anchor;
  std::optional<uint64_t> layer;
  double width = 100.0;  // percent
  double height = 100.0;
  double rotation = 0.0;  // degrees
  bool flip_h = false;
  bool flip_v = false;
  friend bool operator==(const CloneSourceSlot&, const CloneSourceSlot&) = default;
};

struct CloneSourceOverlay {
  std::string blend = "normal";  // normal, darken, lighten, difference
  float opacity = 100.0f;
  bool show = true;
  bool clipped = true;
  bool auto_hide = true;
  bool invert = false;
  friend bool operator==(const CloneSourceOverlay&, const CloneSourceOverlay&) = default;
};

// The preset libraries as the preferences file keeps them. Each entry is the record's JSON form until
// the preset store gives them their own types; the built-in contents come from the preset store too.
struct PresetLibraries {
  std::vector<nlohmann::json> gradients;   // groups
  std::optional<nlohmann::json> gradient;  // the current one ("Foreground to Background" by default)
  std::vector<nlohmann::json> styles;      // groups
  std::vector<nlohmann::json> shapes;
  std::vector<nlohmann::json> pattern_groups;
  std::vector<nlohmann::json> tool_presets;
  std::vector<nlohmann::json> custom_shapes;
  std::optional<std::string> current_pattern;  // none by default
};

struct EnginePresets {
  std::array<CloneSourceSlot, 5> clone_sources;
  CloneSourceOverlay overlay;
  uint32_t active_clone_source = 0;
  PresetLibraries libraries;
};

EnginePresets default_engine_presets();

// A clone source as the listing shows it: "offset" is source minus anchor, present only with both.
nlohmann::json clone_source_to_json(const CloneSourceSlot& slot);
nlohmann::json clone_overlay_to_json(const CloneSourceOverlay& overlay);

struct MeasurementDataPoints {
  std::vector<std::string> selection;
  std::vector<std::string> ruler;
  std::vector<std::string> count;
  friend bool operator==(const MeasurementDataPoints&, const MeasurementDataPoints&) = default;
};

MeasurementDataPoints default_measurement_data_points();

// The "presets" member: exactly the keys "gradients", "gradient", "styles", "shapes", "pattern_groups",
// "tool_presets" and "custom_shapes". When the libraries cannot be written (a text that is not UTF-8)
// the member the file had before is kept (null without one), so a bad entry never wipes the user's
// presets from the file.
nlohmann::json presets_section_to_json(const PresetLibraries& libraries, const nlohmann::json* previous);

}  // namespace qv::engine
