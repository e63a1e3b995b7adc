// Start-up defaults of clone sources, preset libraries and measurement columns; the presets member.
#include "engine/startup_records.hpp"

#include <array>
#include <string_view>

#include "doc/gradient_preset_json.hpp"
#include "engine/engine.hpp"

namespace qv::engine {
namespace {

nlohmann::json point_json(const ClonePoint& p) {
  return {{"x", p.x}, {"y", p.y}};
}

nlohmann::json list_json(const std::optional<std::vector<nlohmann::json>>& list) {
  if (!list) return nullptr;
  nlohmann::json a = nlohmann::json::array();
  for (const auto& e : *list) a.push_back(e);
  return a;
}

}  // namespace

EnginePresets default_engine_presets() {
  return EnginePresets{};
}

nlohmann::json clone_source_to_json(const CloneSourceSlot& s) {
  nlohmann::json o = {{"width", s.width},
                      {"height", s.height},
                      {"rotation", s.rotation},
                      {"flipH", s.flip_h},
                      {"flipV", s.flip_v}};
  if (s.source) o["source"] = point_json(*s.source);
  if (s.anchor) o["anchor"] = point_json(*s.anchor);
  if (s.source && s.anchor) o["offset"] = point_json({s.source->x - s.anchor->x, s.source->y - s.anchor->y});
  if (s.layer) o["layer"] = *s.layer;
  return o;
}

nlohmann::json clone_overlay_to_json(const CloneSourceOverlay& o) {
  return {{"blend", o.blend},        {"opacity", static_cast<double>(o.opacity)},
          {"show", o.show},          {"clipped", o.clipped},
          {"autoHide", o.auto_hide}, {"invert", o.invert}};
}

MeasurementDataPoints default_measurement_data_points() {
  const std::vector<std::string> common = {"label", "dateTime",   "document",   "source",
                                           "scale", "scaleUnits", "scaleFactor"};
  MeasurementDataPoints d{common, common, common};
  for (const char* k : {"count", "area", "perimeter", "circularity", "height", "width", "grayMin", "grayMax",
                        "grayMean", "grayMedian", "integratedDensity", "histogram"})
    d.selection.emplace_back(k);
  d.ruler.insert(d.ruler.end(), {"length", "angle"});
  d.count.emplace_back("count");
  return d;
}

nlohmann::json presets_section_to_json(const PresetLibraries& libraries, const nlohmann::json* previous) {
  nlohmann::json o = nlohmann::json::object();
  o["gradients"] = list_json(libraries.gradients);
  o["gradient"] = libraries.gradient ? *libraries.gradient : nlohmann::json(nullptr);
  o["styles"] = list_json(libraries.styles);
  o["shapes"] = list_json(libraries.shapes);
  o["pattern_groups"] = list_json(libraries.pattern_groups);
  o["tool_presets"] = list_json(libraries.tool_presets);
  o["custom_shapes"] = list_json(libraries.custom_shapes);
  try {
    (void)o.dump();  // the writer refuses texts that are not UTF-8
  } catch (const nlohmann::json::exception&) {
    return previous ? *previous : nlohmann::json(nullptr);
  }
  return o;
}

PresetLibraries persisted_presets(const Engine& engine) {
  PresetLibraries out;
  const nlohmann::json groups = doc::gradient_groups_to_value(engine.gradient_library);
  out.gradients.emplace(groups.begin(), groups.end());
  out.gradient = doc::gradient_preset_to_value(engine.current_gradient);
  return out;
}

base::expected<bool, std::string> apply_persisted_presets(Engine& engine, const nlohmann::json& value) {
  constexpr std::array<std::string_view, 7> kKeys{"gradients", "gradient",     "styles",       "shapes",
                                                  "pattern_groups", "tool_presets", "custom_shapes"};
  std::array<const nlohmann::json*, 7> members{};
  if (value.is_object()) {
    for (size_t i = 0; i < kKeys.size(); ++i)
      if (auto it = value.find(kKeys[i]); it != value.end()) members[i] = &*it;
  } else if (value.is_array()) {
    if (value.size() > kKeys.size())
      return base::unexpected("presets: invalid length " + std::to_string(value.size()) + ", expected 7 elements");
    for (size_t i = 0; i < value.size(); ++i) members[i] = &value[i];
  } else {
    return false;
  }
  // Everything is read before anything is installed, so a bad member keeps every library as it was.
  std::optional<std::vector<doc::GradientPresetGroup>> groups;
  std::optional<doc::GradientPreset> current;
  if (members[0] && !members[0]->is_null()) {
    auto read = doc::gradient_groups_from_value(*members[0]);
    if (!read) return base::unexpected("presets: gradients: " + read.error());
    groups = std::move(*read);
  }
  if (members[1] && !members[1]->is_null()) {
    auto read = doc::gradient_preset_from_value(*members[1]);
    if (!read) return base::unexpected("presets: gradient: " + read.error());
    current = std::move(*read);
  }
  if (groups) engine.gradient_library = std::move(*groups);
  if (current) engine.current_gradient = std::move(*current);
  ++engine.preset_library_revision;
  return true;
}

}  // namespace qv::engine
