// The right-hand side of the main window: the panel-icon strip and the dock with its panel groups, each
// group a row of tabs over the body of its selected tab. Which side of the strip the dock takes and the
// sizes of the edge panels follow the theme: compact for the two pro themes, roomy for the others.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ui/dock/groups.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct MainWindowMetrics {
  float application_bar = 32, options_bar = 36, status_bar = 24;
  float strip_width = 36, strip_button = 28;
  float dock_default_width = 290, dock_margin = 2;
};
inline constexpr float kDockMinWidth = 250, kDockMaxWidth = 520;

bool compact_layout(size_t theme);
MainWindowMetrics main_window_metrics(bool compact);

// The groups whose `Panels` flag is set, in the fixed group order.
std::vector<DockGroup> visible_dock_groups(const Panels& panels);
// The tabs' captions of a group, in tab order.
std::span<const std::string_view> dock_group_tabs(DockGroup group);
// The dock's width this frame: a pending request exactly (and it is used up), else the width it has,
// kept between 250 and 520; a width that is no number is the theme's default.
float dock_frame_width(float current, std::optional<float>& request, bool compact);
// Asks the dock to take `width` exactly on its next frame (and keep it): held within 250..520, 250 for
// a width that is not finite. A later request replaces one not yet used.
void set_dock_width(AppState& state, float width);

// The body of a group's selected tab in the current window. A tab index the row does not list draws
// the row's last choice (the Color group's second tab, the Character page). Without an active document the
// Navigator, Info and History tabs show "No document" and the Properties tab "No properties" (the Layers
// tab's body says so itself); a tab whose body is not built into this program says "{panel} is not available
// yet".
void dock_group_body(AppState& state, FrameRequests& requests, CanvasTextureStore& store, DockGroup group,
                     uint64_t tab);
// The active tab's body as a group shows it: the Layers tab and the History group's History, Actions
// and Layer Comps tabs drawn directly (their lists scroll themselves over the footer each keeps in view)
// in an area at least the available height tall, every other tab
// inside a scroll area as tall as the room left, whose id holds the group's name and the tab, so
// each tab keeps its own scroll position.
void dock_group_content(AppState& state, FrameRequests& requests, CanvasTextureStore& store, DockGroup group,
                        uint64_t tab);

// A body's short notice: 6 points of space, the text translated in the palette's faint colour, 6 points.
void panel_notice(std::string_view text);

// What the bodies asked for while they were drawn (`AppState::pending_commands`), run in order once the
// dock is drawn, and the list emptied: "ui.maskTarget" and "ui.vectorMaskTarget" only set their flag
// (a JSON boolean, else false) and clear the other; an entry with parameters runs through the
// interface's command entry; one with null parameters runs as a menu choice does (the control port's
// check, the unsaved-changes prompt, then the menu's runner), its refusal or error the status line's.
void run_pending_commands(AppState& state);

// The least height of a floating group's body: 80 points for the History group's lists (History,
// Actions, Layer Comps) and 140 for the layer list (the tabs whose lists scroll by themselves), so a
// short window still shows some
// of them; 0 (the window's own height) for every other tab, which scrolls in its own area.
float floating_list_least_height(DockGroup group, uint64_t tab);

// The floating group window's "Dock" button, placed next in `row` (right to left): a click sets `dock`,
// and the window's owner returns the group to the dock once the window is drawn.
void floating_dock_button(RightToLeftRow& row, bool& dock);

// The panel strip's buttons top to bottom: icon, English tooltip and the dock group each shows,
// collapses, expands or hides (`toggle_dock_group` with collapsing). The Character group has none.
struct StripButton {
  std::string_view icon, tooltip;
  DockGroup group;
};
std::span<const StripButton> panel_strip_buttons();
// Whether a group is open: shown and not collapsed. Its strip button is drawn selected then, and each
// button is reported as "qv-panel-strip.{group}".
bool dock_group_open(const Panels& shown, const DockLayout& layout, DockGroup group);

// The strip and the dock at the right edge between `top` and `bottom`; the left edge of what they took
// (the window's right edge when neither shows). The layout is saved afterwards when it changed.
float draw_right_panels(AppState& state, FrameRequests& requests, CanvasTextureStore& store, float top,
                        float bottom, const std::array<bool, 5>& pointer_down);

}  // namespace qv::ui
