// The dock's six panel groups: showing, hiding and collapsing a group, returning one to the dock,
// moving the splitter between two groups, and taking over a restored layout.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The least height at which a docked group still does its work (Layers four rows over its footer,
// Character every row of its page); the layout gives every group this before any grows.
float dock_group_min_height(DockGroup group);
// The height a group takes when none is stored, the height that shows its main content (which a short
// column keeps before the defaults), and how far the layout shrinks it when the column is short of
// even the needs.
float dock_group_default_height(DockGroup group);
// Color's need and floor on its Gradients and Patterns tabs are a row of the list over its footer.
float dock_group_need(DockGroup group, uint64_t tab = 0);
float dock_group_shrink_floor(DockGroup group, uint64_t tab = 0);

// The user's order with repeats dropped (the first kept) and every missing group put back right after
// its nearest present predecessor in the default order, or at the end when it has none.
std::vector<DockGroup> effective_group_order(const DockLayout& layout);
// The same into `out` (emptied first, its storage kept), for the dock's every frame.
void effective_group_order(const DockLayout& layout, std::vector<DockGroup>& out);
// Stores the effective order with `group` moved just before `target` (to the end when the target is
// none or not in the order); nothing when the target is the group itself.
void move_group_before(DockLayout& layout, DockGroup group, std::optional<DockGroup> target);

// A hidden group shows expanded; a shown one hides, or with `collapse` collapses and expands (a
// floating group hides instead).
void toggle_dock_group(UiState& ui, DockGroup group, bool collapse);
// Shows the group expanded.
void show_dock_panel(UiState& ui, DockGroup group);

inline constexpr float kDockGroupGap = 6;

// Where a group dragged in the dock lands for a pointer at height `y`: before the first group whose
// middle is below the pointer, none (the end) when there is no such group; the group itself (no move)
// when that is the group or the one after it.
std::optional<DockGroup> dock_drop_target(std::span<const std::pair<DockGroup, PanelRect>> groups, DockGroup dragged,
                                          float y);

struct DockStackGroup {
  DockGroup group;
  float height = 0;
};
// The docked groups' heights in `available` points, in the order given: collapsed groups `header`, the
// others their stored height (kept within their minimum and 4000) or their default, the filler (the
// last expanded group) the rest, so the stack ends at the column's bottom. When the column is short,
// the groups without a stored height (the filler among them) share it: each its need and the rest in
// proportion to what its default asks above that, or with less room its shrink floor and the rest in
// proportion to what its need asks above that. Short of the floors, the stored groups give up height
// towards their minimum walking up from the filler, then every group towards its minimum in
// proportion. A column too short even for the minimums keeps them: the stack runs past the column's
// bottom and the dock scrolls.
// The needs and floors are those of the groups' tabs in `tabs`.
std::vector<DockStackGroup> group_heights(const DockLayout& layout, std::span<const DockGroup> docked,
                                          float available, float header, const DockTabs& tabs = {});
void group_heights(const DockLayout& layout, std::span<const DockGroup> docked, float available, float header,
                   std::vector<DockStackGroup>& out, const DockTabs& tabs = {});

// Moves the splitter under `groups[above]` by `delta` points against the next expanded group. The first
// drag stores the shown heights of the expanded groups; the filler never keeps a stored height, it
// takes what remains.
void drag_splitter(DockLayout& layout, std::span<const DockStackGroup> groups, size_t above, float delta);

}  // namespace qv::ui
