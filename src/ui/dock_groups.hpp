// The dock's six panel groups: showing, hiding and collapsing a group, returning one to the dock,
// moving the splitter between two groups, and taking over a restored layout.
#pragma once

#include <span>

#include "ui/app_state.hpp"

namespace qv::ui {

// The `Panels` flag that shows a group.
bool& dock_group_shown(Panels& panels, DockGroup group);
bool dock_group_shown(const Panels& panels, DockGroup group);
// The `DockTabs` field that holds the group's selected tab.
uint64_t& dock_group_tab(DockTabs& tabs, DockGroup group);
// The smallest height a docked group is given: 140 for Layers, 80 for the rest.
float dock_group_min_height(DockGroup group);

// A hidden group shows expanded; a shown one hides, or with `collapse` collapses and expands (a
// floating group hides instead).
void toggle_dock_group(UiState& ui, DockGroup group, bool collapse);
// Shows the group expanded.
void show_dock_panel(UiState& ui, DockGroup group);

struct DockStackGroup {
  DockGroup group;
  float height = 0;
};
// Moves the splitter under `groups[above]` by `delta` points against the next expanded group; the
// last expanded group keeps no stored height, it takes what remains.
void resize_dock_groups(DockLayout& layout, std::span<const DockStackGroup> groups, size_t above, float delta);

}  // namespace qv::ui
