/*
 * Turns panel visibility, dock tabs and the dock layout into JSON, and maps dock groups to their
 * JSON names and back. The layout serializer writes each group by name through dock_group_name,
 * and dock_group_from_name finds the group again in the same table. Nothing here keeps state
 * between calls.
 */
#include "ui/layout_records.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace qv::ui {

namespace {
// Indexed by the numeric value of DockGroup, so the order must follow the enumerators; a swapped
// pair would write one group under the other's name.
constexpr std::array<std::string_view, kDockGroupCount> kGroupNames = {"color",    "properties", "character",
                                                                       "navigator", "history",   "layers"};
}

std::string_view dock_group_name(DockGroup g) { return kGroupNames[static_cast<size_t>(g)]; }

// The match is exact, case included; an unknown name gives nullopt.
std::optional<DockGroup> dock_group_from_name(std::string_view name) {
  for (size_t i = 0; i < kGroupNames.size(); ++i)
    if (kGroupNames[i] == name) return static_cast<DockGroup>(i);
  return std::nullopt;
}

nlohmann::json serialize_panels(const Panels& p) {
  return {{"layers", p.layers},   {"history", p.history},         {"properties", p.properties},
          {"color", p.color},     {"navigator", p.navigator},     {"toolbar", p.toolbar},
          {"options_bar", p.options_bar}, {"status_bar", p.status_bar}, {"brush_settings", p.brush_settings},
          {"character", p.character}};
}

nlohmann::json serialize_dock_tabs(const DockTabs& t) {
  return {{"properties", t.properties}, {"color", t.color},         {"layers", t.layers},
          {"navigator", t.navigator},   {"history", t.history},     {"character", t.character}};
}

nlohmann::json serialize_dock_layout(const DockLayout& l) {
  auto names = [](const std::vector<DockGroup>& groups) {
    nlohmann::json a = nlohmann::json::array();
    for (DockGroup g : groups) a.push_back(dock_group_name(g));
    return a;
  };
  nlohmann::json heights = nlohmann::json::object();
  // JSON has no number for NaN or infinity, so such a height is left out instead of ending up as
  // null.
  for (const auto& [g, h] : l.heights)
    if (std::isfinite(h)) heights[std::string(dock_group_name(g))] = static_cast<double>(h);
  // A position is written as a two-number array, and the group is dropped if either half is not
  // finite.
  nlohmann::json floating = nlohmann::json::object();
  for (const auto& [g, pos] : l.floating)
    if (std::isfinite(pos.first) && std::isfinite(pos.second))
      floating[std::string(dock_group_name(g))] = {static_cast<double>(pos.first), static_cast<double>(pos.second)};
  return {{"order", names(l.order)}, {"heights", std::move(heights)}, {"collapsed", names(l.collapsed)},
          {"floating", std::move(floating)}};
}

}  // namespace qv::ui
