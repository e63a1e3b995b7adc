// The dock's records that survive between runs: which panels and bars show, which tab each dock group
// shows, and how the groups are arranged; their JSON form for the preferences and the control port.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "base/expected.hpp"

namespace qv::ui {

// Declaration order is the dock's default order and the order of maps keyed by a group.
enum class DockGroup : uint8_t { Color, Properties, Character, Navigator, History, Layers };
inline constexpr size_t kDockGroupCount = 6;
std::string_view dock_group_name(DockGroup g);
std::optional<DockGroup> dock_group_from_name(std::string_view name);

// How the Brushes panel lists its presets.
enum class BrushesView : uint8_t { List, Grid };

struct Panels {
  bool layers = true;
  bool history = false;
  bool properties = true;
  bool color = true;
  bool navigator = false;
  bool toolbar = true;
  bool options_bar = true;
  bool status_bar = true;
  bool brush_settings = false;
  bool character = false;
  friend bool operator==(const Panels&, const Panels&) = default;
};

struct DockTabs {
  uint64_t properties = 0, color = 0, layers = 0, navigator = 0, history = 0, character = 0;
  friend bool operator==(const DockTabs&, const DockTabs&) = default;
};

struct DockLayout {
  std::vector<DockGroup> order;
  std::map<DockGroup, float> heights;
  std::vector<DockGroup> collapsed;
  std::map<DockGroup, std::pair<float, float>> floating;
  friend bool operator==(const DockLayout&, const DockLayout&) = default;
};

nlohmann::json serialize_panels(const Panels& p);
nlohmann::json serialize_dock_tabs(const DockTabs& t);
// Heights and floating positions that are not finite are left out: the reader refuses them, and a
// group without an entry takes the dock's default, which is what such a value would have meant.
nlohmann::json serialize_dock_layout(const DockLayout& l);

// Readers: an object (members by key) or an array (fields in order); all or nothing, with the record
// reader's texts ("missing field `toolbar`", "struct Panels with 10 elements", an unknown group that
// lists the six names).
base::expected<Panels, std::string> panels_from_json(const nlohmann::json& v);
base::expected<DockTabs, std::string> dock_tabs_from_json(const nlohmann::json& v);
base::expected<DockLayout, std::string> dock_layout_from_json(const nlohmann::json& v);

// A saved arrangement (the remembered one or a workspace's): its "panels", "dockTabs" and "dock"
// members each replace their record when they read; anything but an object changes nothing.
void apply_panel_layout(const nlohmann::json& layout, Panels& panels, DockTabs& tabs, DockLayout& dock);
// The layout the preferences keep under "panelLayout", read back at start (with "remember workspace
// changes" on): apply_panel_layout, and a "workspace" text becomes the current workspace's name.
void restore_panel_layout(const nlohmann::json& stored, bool remember, std::string& workspace, Panels& panels,
                          DockTabs& tabs, DockLayout& layout);

// The `Panels` flag that shows a group.
bool& dock_group_shown(Panels& panels, DockGroup group);
bool dock_group_shown(const Panels& panels, DockGroup group);
// The `DockTabs` field that holds the group's selected tab.
uint64_t& dock_group_tab(DockTabs& tabs, DockGroup group);

}  // namespace qv::ui
