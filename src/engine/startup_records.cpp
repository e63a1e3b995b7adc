// Start-up defaults of clone sources, preset libraries and measurement columns; the presets member.
#include "engine/startup_records.hpp"

namespace qv::engine {
namespace {

nlohmann::json point_json(const ClonePoint& p) {
  return {{"x", p.x}, {"y", p.y}};
}

nlohmann::json list_json(const std::vector<nlohmann::json>& list) {
  nlohmann::json a = nlohmann::json::array();
  for (const auto& e : list) a.push_back(e);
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

}  // namespace qv::engine
