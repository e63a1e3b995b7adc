// Start-up defaults of clone sources, preset libraries and measurement columns; the presets member.
#include "engine/startup_records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/json_text.hpp"
#include "doc/measurement_points.hpp"
#include "engine/engine.hpp"

namespace qv::engine {
namespace {

nlohmann::json point_or_null(const std::optional<ClonePoint>& p) {
  return p ? base::json_from_f64_pair(p->x, p->y) : nlohmann::json(nullptr);
}

}  // namespace

EnginePresets default_engine_presets() {
  return EnginePresets{};
}

nlohmann::json clone_source_to_json(const CloneSource& s, size_t index) {
  nlohmann::json offset = nullptr;
  if (s.source && s.anchor) offset = base::json_from_f64_pair(s.source->x - s.anchor->x, s.source->y - s.anchor->y);
  return {{"index", index},
          {"source", point_or_null(s.source)},
          {"anchor", point_or_null(s.anchor)},
          {"offset", std::move(offset)},
          {"layer", s.layer ? nlohmann::json(*s.layer) : nlohmann::json(nullptr)},
          {"width", base::json_f64(s.width)},
          {"height", base::json_f64(s.height)},
          {"rotation", base::json_f64(s.rotation)},
          {"flipH", s.flip_h},
          {"flipV", s.flip_v}};
}

std::array<double, 4> clone_transform_matrix(double width, double height, double rotation, bool flip_h,
                                             bool flip_v) {
  // The inverse of the map that scales the source and turns it the other way.
  const double ax = std::max(width / 100.0, 0.001) * (flip_h ? -1 : 1);
  const double ay = std::max(height / 100.0, 0.001) * (flip_v ? -1 : 1);
  const double t = rotation * 0.017453292519943295, c = std::cos(t), s = std::sin(t);
  return {c / ax, -s / ax, s / ay, c / ay};
}

nlohmann::json clone_overlay_to_value(const CloneOverlay& o) {
  // The command reads the setting as "autoHide"; the reply shares the manifest's snake case.
  return {{"blend", o.blend},         {"opacity", base::json_f32(o.opacity)},
          {"show", o.show},           {"clipped", o.clipped},
          {"auto_hide", o.auto_hide}, {"invert", o.invert}};
}

MeasurementDataPoints default_measurement_data_points() {
  // Every source records all it can until the user picks.
  const auto all_of = [](std::string_view source) {
    std::vector<std::string> keys;
    for (std::string_view k : doc::data_points_of_source(source)) keys.emplace_back(k);
    return keys;
  };
  return MeasurementDataPoints{all_of("selection"), all_of("ruler"), all_of("count")};
}

nlohmann::json presets_section_to_json(const PresetLibraries& libraries, const nlohmann::json* previous) {
  auto written = presets::preset_libraries_to_value(libraries);
  if (!written) return previous ? *previous : nlohmann::json(nullptr);
  return std::move(*written);
}

PresetLibraries persisted_presets(const Engine& engine) {
  PresetLibraries out;
  out.gradients = engine.gradient_library;
  out.gradient = engine.current_gradient;
  out.styles = engine.style_groups;
  out.shapes = engine.shape_groups;
  out.pattern_groups = engine.pattern_groups;
  out.tool_presets = engine.tool_presets;
  out.custom_shapes = engine.custom_shapes;
  return out;
}

std::vector<std::string> presets_section_keys(std::string_view preferences_text) {
  // Only the section's own member keys are kept; everything else is checked for syntax and dropped.
  const auto keep = [](const std::vector<std::string>& path, std::string_view key) {
    return path.empty() ? key == "presets" : path.size() == 1 && path[0] == "presets";
  };
  auto root = base::parse_json_nodes(preferences_text, +keep);
  std::vector<std::string> keys;
  if (!root || root->kind != base::JsonNode::Kind::Object) return keys;
  for (const base::JsonMember& m : root->members) {
    if (m.key != "presets" || m.value.kind != base::JsonNode::Kind::Object) continue;
    // A repeated "presets" itself keeps its last value, as the parsed root does.
    keys.clear();
    for (const base::JsonMember& field : m.value.members) keys.push_back(field.key);
  }
  return keys;
}

base::expected<bool, std::string> apply_persisted_presets(Engine& engine, const nlohmann::json& value,
                                                          std::span<const std::string> keys_in_text) {
  if (!value.is_object() && !value.is_array()) return false;
  if (value.is_object()) {
    static constexpr std::array<std::string_view, 7> kFields = {
        "gradients", "gradient", "styles", "shapes", "pattern_groups", "tool_presets", "custom_shapes"};
    std::array<bool, kFields.size()> seen{};
    for (const std::string& key : keys_in_text)
      for (size_t i = 0; i < kFields.size(); ++i)
        if (key == kFields[i] && std::exchange(seen[i], true))
          return base::unexpected("presets: duplicate field `" + key + "`");
  }
  // The whole record is read before anything is installed, so a bad member keeps every library as it was.
  auto read = presets::preset_libraries_from_value(value);
  if (!read) return base::unexpected("presets: " + read.error());
  PresetLibraries& libs = *read;
  if (libs.gradients) engine.gradient_library = std::move(*libs.gradients);
  if (libs.gradient) engine.current_gradient = std::move(*libs.gradient);
  if (libs.styles) engine.style_groups = std::move(*libs.styles);
  if (libs.shapes) engine.shape_groups = std::move(*libs.shapes);
  if (libs.pattern_groups) engine.pattern_groups = std::move(*libs.pattern_groups);
  if (libs.tool_presets) engine.tool_presets = std::move(*libs.tool_presets);
  if (libs.custom_shapes) engine.custom_shapes = std::move(*libs.custom_shapes);
  ++engine.preset_library_revision;
  return true;
}

}  // namespace qv::engine
