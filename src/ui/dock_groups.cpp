/*
 * Edits the state behind the dock's panel groups: a visibility flag and a selected tab per group,
 * the list of collapsed groups and the map of stored heights. The two lookups return references
 * into the caller's structs, so showing and hiding write straight through them. A splitter move
 * turns a pointer delta into stored heights, which the dock's layout reads back later.
 */
#include "ui/dock_groups.hpp"

#include <algorithm>
#include <cmath>

namespace qv::ui {

bool& dock_group_shown(Panels& p, DockGroup g) {
  switch (g) {
    case DockGroup::Color: return p.color;
    case DockGroup::Properties: return p.properties;
    case DockGroup::Character: return p.character;
    case DockGroup::Navigator: return p.navigator;
    case DockGroup::History: return p.history;
    case DockGroup::Layers: break;
  }
  return p.layers;
}

bool dock_group_shown(const Panels& p, DockGroup g) { return dock_group_shown(const_cast<Panels&>(p), g); }

uint64_t& dock_group_tab(DockTabs& t, DockGroup g) {
  switch (g) {
    case DockGroup::Color: return t.color;
    case DockGroup::Properties: return t.properties;
    case DockGroup::Character: return t.character;
    case DockGroup::Navigator: return t.navigator;
    case DockGroup::History: return t.history;
    case DockGroup::Layers: break;
  }
  return t.layers;
}

float dock_group_min_height(DockGroup g) { return g == DockGroup::Layers ? 140.0f : 80.0f; }

namespace {
bool contains(const std::vector<DockGroup>& list, DockGroup g) { return std::find(list.begin(), list.end(), g) != list.end(); }
}  // namespace

void toggle_dock_group(UiState& ui, DockGroup g, bool collapse) {
  bool& shown = dock_group_shown(ui.panels, g);
  auto& collapsed = ui.dock_layout.collapsed;
  if (!shown) {
    shown = true;
    // A group hidden while collapsed is still in the list, so it is dropped here to open expanded.
    std::erase(collapsed, g);
  } else if (!collapse || ui.dock_layout.floating.contains(g)) {
    shown = false;
  } else if (contains(collapsed, g)) {
    std::erase(collapsed, g);
  } else {
    collapsed.push_back(g);
  }
}

void show_dock_panel(UiState& ui, DockGroup g) {
  dock_group_shown(ui.panels, g) = true;
  std::erase(ui.dock_layout.collapsed, g);
}

void resize_dock_groups(DockLayout& layout, std::span<const DockStackGroup> groups, size_t above, float delta) {
  if (above >= groups.size() || !std::isnormal(delta)) return;
  const DockStackGroup& a = groups[above];
  const auto expanded = [&](const DockStackGroup& g) { return !contains(layout.collapsed, g.group); };
  auto b = std::find_if(groups.begin() + static_cast<std::ptrdiff_t>(above) + 1, groups.end(), expanded);
  if (b == groups.end()) return;
  const bool b_last = std::find_if(b + 1, groups.end(), expanded) == groups.end();
  for (const DockStackGroup& g : groups)
    if (expanded(g)) layout.heights.try_emplace(g.group, g.height);
  const float min_a = dock_group_min_height(a.group), min_b = dock_group_min_height(b->group);
  // The lower group must keep its minimum: heights of 200 and 150 with a minimum of 80 cap the
  // upper one at 270, so a delta of 100 moves only 70. The outer max keeps the clamp's bounds in
  // order.
  const float upper = std::max(a.height + b->height - min_b, min_a);
  const float new_a = std::clamp(a.height + delta, min_a, upper);
  layout.heights[a.group] = new_a;
  // The last expanded group's height follows from the room left, so its new height is not written.
  if (!b_last) layout.heights[b->group] = std::max(b->height - (new_a - a.height), min_b);
}

}  // namespace qv::ui
