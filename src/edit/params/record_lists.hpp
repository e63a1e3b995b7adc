// Lenient record lists of filter and paint parameters: Lighting Effects lights, Blur Gallery pins and
// paths, stroke samples and gradient stops. An element that does not decode is dropped silently and the
// others keep their order; no reader fails. Filter records accept an object keyed by field name or an
// array in field order (never longer than the record); stroke samples accept optional trailing values.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "color/color.hpp"

namespace qv::edit {

// One field of a record: its key and how a JSON value sets it (false: the value does not fit).
template <typename Record>
struct RecordField {
  std::string_view key;
  bool (*set)(Record&, const nlohmann::json&);
};

// Elements of `array` (anything but an array: none) decoded against `fields`, starting from `defaults`.
template <typename Record>
std::vector<Record> decode_record_list(const nlohmann::json& array, const Record& defaults,
                                       std::span<const RecordField<Record>> fields) {
  std::vector<Record> out;
  if (!array.is_array()) return out;
  for (const auto& e : array) {
    Record r = defaults;
    bool ok = true;
    if (e.is_array()) {
      ok = e.size() <= fields.size();
      for (size_t i = 0; ok && i < e.size(); ++i) ok = fields[i].set(r, e[i]);
    } else if (e.is_object()) {
      for (const auto& f : fields) {
        auto it = e.find(f.key);
        if (it != e.end() && !f.set(r, *it)) {
          ok = false;
          break;
        }
      }
    } else {
      ok = false;
    }
    if (ok) out.push_back(std::move(r));
  }
  return out;
}

// The kernel's kinds, read and named by its one reader.
using LightKind = algo::LightKind;

struct Light {
  LightKind kind = LightKind::Spot;
  float x = 0.25f, y = 0.2f, z = 0.6f;
  float target_x = 0.5f, target_y = 0.55f;
  float angle = 135, elevation = 45;
  std::array<float, 3> color{1, 1, 1};
  float intensity = 75, cone = 45, hotspot = 50, radius = 0.8f;
  friend bool operator==(const Light&, const Light&) = default;
};

// The blur gallery's pins and paths are the kernels' own records.
using IrisPin = algo::IrisPin;
using FieldPin = algo::FieldPin;
using SpinPin = algo::SpinPin;
using BlurPath = algo::BlurPath;

std::vector<Light> lights_from_values(const nlohmann::json& lights);
std::vector<IrisPin> iris_pins_from_values(const nlohmann::json& pins);
std::vector<FieldPin> field_pins_from_values(const nlohmann::json& pins);
std::vector<SpinPin> spin_pins_from_values(const nlohmann::json& pins);
std::vector<BlurPath> blur_paths_from_values(const nlohmann::json& paths);
// The pins under "pins" and the paths under "paths" of a parameter object, elements that do not read
// skipped; none when the member is missing or no array, or when no element reads.
std::optional<std::vector<SpinPin>> spin_pins_param(const nlohmann::json& params);
std::optional<std::vector<BlurPath>> blur_paths_param(const nlohmann::json& params);

struct StrokeSample {
  double x = 0, y = 0;
  float pressure = 1, tilt_x = 0, tilt_y = 0, rotation = 0;
  double time = 0;  // milliseconds
  float wheel = 1;
  friend bool operator==(const StrokeSample&, const StrokeSample&) = default;
};

// [x, y, pressure?, tiltX?, tiltY?, rotation?, timeMs?, wheel?] (a trailing value that is not a number
// keeps its default) or {"x", "y", "pressure", "tiltX", "tiltY", "rotation", "time", "wheel"}.
std::vector<StrokeSample> stroke_samples_from_values(const nlohmann::json& points);
// [x, y, pressure?] only.
std::vector<StrokeSample> short_stroke_samples_from_values(const nlohmann::json& points);

// A shape colour: "#rrggbb", "#rrggbbaa" or [r, g, b] / [r, g, b, a] in 0..1, as an RGB Color.
std::optional<color::Color> shape_color_from_value(const nlohmann::json& value);

struct ColorStop {
  float location = 0;
  color::Color color;
  friend bool operator==(const ColorStop&, const ColorStop&) = default;
};
// [location, colour, ...] elements; neither sorted nor clamped.
std::vector<ColorStop> gradient_stops_from_values(const nlohmann::json& stops);

}  // namespace qv::edit
