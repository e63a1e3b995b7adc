// The row of tabs at the top of a dock group: which tabs fit and how wide, the "More panels" drop-down
// with the tabs that do not, and the group's own menu (collapse, move, float, close).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct TabFit {
  std::vector<std::pair<uint64_t, float>> shown;  // (tab, width), ascending
  std::vector<uint64_t> overflow;                 // offered by the More panels menu, ascending
};

// Widths for the given tabs in `available` points: their natural widths when they fit, else a common
// cap on the wider ones, never below min(natural, minimum).
std::vector<std::pair<uint64_t, float>> squeeze_tab_widths(std::span<const float> natural,
                                                           std::span<const uint64_t> tabs, float available,
                                                           float minimum);
// All tabs at their natural widths when they fit, else squeezed, else the active tab first and the
// others that still fit, the rest going to the More panels menu (18 points are kept for its button).
TabFit fit_tabs(std::span<const float> natural, uint64_t active, float available, float minimum);
// The same into `fit`, whose lists are emptied first and keep their storage.
void fit_tabs(std::span<const float> natural, uint64_t active, float available, float minimum, TabFit& fit);

struct TabStripOutput {
  std::vector<std::pair<uint64_t, RectF>> tabs;  // the shown tabs' slots, left to right
  std::optional<RectF> more_button;              // only while some tabs overflow
  std::vector<std::pair<uint64_t, RectF>> menu_entries;  // the More panels menu's rows while it is open
  bool double_clicked = false;
};

// The tabs of one group in `rect` (over its full height) up to `right_limit`, the captions translated
// and measured in the style's font; a click writes the tab into `active`, which is read once at the
// start (the highlight follows that value). The compact style belongs to the headers of the themes with
// compact dock headers, where a collapsed group shows no active tab; the framed one to the others.
TabStripOutput compact_tab_strip(std::string_view strip_id, RectF rect, float right_limit,
                                 std::span<const std::string_view> captions, uint64_t& active, bool collapsed);
// The same into `out` (emptied first, its lists' storage kept), for the dock's every frame.
void compact_tab_strip(std::string_view strip_id, RectF rect, float right_limit,
                       std::span<const std::string_view> captions, uint64_t& active, bool collapsed,
                       TabStripOutput& out);
TabStripOutput framed_tab_strip(std::string_view strip_id, RectF rect, std::span<const std::string_view> captions,
                                uint64_t& active);

// The More panels drop-down's body: at least 140 points wide, one row per overflowing tab in the order
// given (indexes past the captions are skipped), labelled with the translated caption; choosing one
// writes it into `active` and closes the menu. The rows' rectangles, in order.
std::vector<std::pair<uint64_t, RectF>> more_panels_menu(std::span<const uint64_t> overflow,
                                                         std::span<const std::string> captions, uint64_t& active);

// A group of the framed style: its key ("layers"), its tabs' English captions, the active tab (in/out),
// whether it is collapsed, and what draws the body of a tab.
struct FramedGroup {
  std::string_view key;
  std::span<const std::string_view> captions;
  uint64_t& active;
  bool collapsed = false;
  std::function<void(uint64_t tab)> body;
};
struct FramedHeaderOutput {
  TabStripOutput strip;
  Response drag_area;  // clicked, dragged while held, changed when the press ended
  Response options;
};
// The framed group across the available width: a 24-point row of tabs ending 26 points before the
// right edge, the options button ("ellipsis", tooltip "{name} options") in the row's last 22 points
// and a drag area over the top 22 points; below, unless collapsed, 6 points of space and the body of
// the active tab as it is after the row, so a tab chosen now shows at once.
FramedHeaderOutput framed_group_header(FramedGroup& group);
// The same into `out` (its lists emptied first, their storage kept), for the dock's every frame.
void framed_group_header(FramedGroup& group, FramedHeaderOutput& out);

// What the dock does at the end of its frame for the groups' headers and menus.
struct DockAction {
  enum class Kind : uint8_t { ToggleCollapse, CloseGroup, MoveGroup, FloatGroup } kind;
  DockGroup group;
  std::optional<DockGroup> target = std::nullopt;  // MoveGroup: before this one, or the end
  float x = 0, y = 0;               // FloatGroup: the window's position
};

// One entry of a group's menu: its label, whether it can be chosen, and what choosing it queues.
struct GroupMenuEntry {
  std::string_view label;
  bool enabled;
  DockAction action;
  std::string_view reason = {};  // why a greyed entry cannot be chosen (English; shown translated)
};
// The group menu's entries for a group at `header` (its top-left corner) in the docked list.
std::vector<GroupMenuEntry> group_menu_entries(DockGroup group, bool collapsed, std::span<const DockGroup> docked,
                                               bool workspace_locked, float header_x, float header_y);
// Draws the menu in the open drop-down; a chosen entry queues its action and closes the menu.
void group_menu(AppState& state, DockGroup group, uint64_t active_tab, bool collapsed,
                std::span<const DockGroup> docked, RectF header, std::vector<DockAction>& actions);

// Applies the queued actions in order.
void apply_dock_actions(UiState& ui, std::span<const DockAction> actions);


// Whether a group's menu begins with the Layers panel's entries: only while its active tab is the
// "Layers" tab (by its English caption, whatever the interface language).
bool group_menu_has_layers_entries(std::span<const std::string_view> tabs, uint64_t active_tab);

}  // namespace qv::ui
