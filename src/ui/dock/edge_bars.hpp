// The options bar under the application bar, the tools panel at the left edge of the main window and
// the button group at the right end of the status bar. The panels' sizes follow the theme's compact or
// roomy metrics.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The tools strip's 20 slots top to bottom, each with its tools in flyout order; every tool is in
// exactly one slot, and the tools of a slot share their shortcut letter.
const std::vector<std::vector<uint8_t>>& tool_button_groups();
// The tool a slot's button stands for when it remembers none: the active tool when it belongs to the
// slot, else its first.
uint8_t tool_group_face(const std::vector<uint8_t>& group, uint8_t active_tool);
// The tool a slot shows: the current tool when it is one of the slot's, else the slot's remembered tool
// when that is one of its own, else its first tool.
uint8_t tool_slot_shown(std::span<const uint8_t> slot, uint8_t current, std::optional<uint8_t> remembered);
// A slot's tooltip written into `out`: the tool's translated name, two spaces and its letter in
// parentheses ("Lasso Tool  (L)"), the name alone for a tool without a letter (Blur, Sharpen, Smudge).
std::string_view tool_slot_tooltip(uint8_t tool, std::string& out);

// What the tools' own library, above the dock, draws into the edge bars: the options bar's row (the
// Home button, the active tool's button and the options of what the user is doing), and the rows of a
// tools panel slot's flyout (the slot's tools, its current tool, where the chosen tool goes, the flyout
// popup's id and the toolbar's colours). Absent members draw nothing.
struct ToolFlyoutColours {
  Rgba8 hover, text, letter, icon;
};
struct EdgeBarTools {
  std::function<void(AppState&)> options_bar;
  std::function<void(std::span<const uint8_t> group, uint8_t current, std::optional<uint8_t>& chosen,
                     std::string_view popup_id, const ToolFlyoutColours& colours)>
      flyout;
};

// The options bar's frame from `top` across the window, 36 points high in the Pro themes and 42 in the
// others, with a 1-point separator rule along its top and bottom edges, its row laid out left to right
// by `tools.options_bar`; its bottom edge. A row longer than the window shows a 14-point arrow over
// each end it goes on past ("qv-options-left", "qv-options-right"), scrolling it a fifth of the window
// a click.
float draw_options_bar(AppState& state, float top, const EdgeBarTools& tools = {});
// The tools panel's width, button size and side margin for the height the window leaves it (from its top
// to the window's bottom, the swatches' corner below it included): one column while that height holds
// all that one column needs (871 points compact, 985 otherwise: the 20 slots, Edit Toolbar, the
// swatches with their buttons, quick mask and screen mode), else two. Compact: 30-point buttons with
// 5-point margins, 40 or 72 wide; otherwise 36-point buttons with 7-point margins, 50 or 88 wide.
struct ToolStripLayout {
  float width = 40, button = 30, margin = 5;
  bool two_columns = false;
};
ToolStripLayout tool_strip_layout(bool compact, float available_height);
// The height of the strip's corner under the tools panel: the swatches (34 points), 2 points, the swap
// and default buttons (18), 8 points, then the quick-mask and screen-mode buttons, one above the other
// 3 points apart in one column and side by side in two, inside 8-point top and bottom margins.
float tool_strip_corner_height(const ToolStripLayout& layout);
// Where the corner's rows start, in points below the swatches' top: the swap and default row (18
// high), then the quick-mask and screen-mode buttons. The corner's drawing and its height read these.
inline constexpr float kStripCornerSwapRow = 34 + 2, kStripCornerSwapRowHeight = 18;
inline constexpr float kStripCornerModes = kStripCornerSwapRow + kStripCornerSwapRowHeight + 8;
// The tools panel at the left edge between `top` and `bottom`, laid out for `available_height` (see
// `tool_strip_layout`); its right edge. Each slot shows the tool `tool_slot_shown` picks, remembering
// per slot the last of its tools that was current. A slot of several tools carries a corner triangle
// and opens its flyout on a secondary click or a press held 0.35 s ("tool-flyout" inside the slot's id;
// the slot is reported as "qv-tool-slot.{its first tool's stored name}"), 6 points right of the slot; the
// tool chosen there becomes the active tool and closes it, and so do a click elsewhere and Escape; a
// click on the slot's own button picks its tool and leaves the flyout open. Under the slots, the
// "Edit Toolbar…" button ("ellipsis", "qv-tool-edit-toolbar") opens the toolbar's editor. A height too
// short for the slots shows a 14-point arrow over each end they go on past ("qv-tool-strip-up",
// "qv-tool-strip-down"), which scrolls them one row a click, repeating while held.
float draw_tools_panel(AppState& state, float top, float bottom, float available_height,
                       const EdgeBarTools& tools = {});

// A strip button's command, started as a chosen menu row is: with no parameters, its dialog opening
// where it has one, a failure the status line's error. One that cannot run now (quick mask with no
// document) runs nothing and says why there, as its shortcut key does.
void activate_strip_command(AppState& state, std::string_view id);
// The strip's last two buttons at the cursor, at the layout's button size: quick mask ("square-dashed",
// selected while the active document has a quick mask, "qv-tool-quick-mask") and screen mode
// ("app-window", "qv-tool-screen-mode"). A click answers "select.editInQuickMaskMode" (with or without
// a document) or "view.screenMode.cycle"; a secondary click on screen mode opens its menu of the three
// modes ("qv-tool-screen-mode-menu"), the current one drawn selected ("qv-tool-screen-mode.{mode}"), a
// row answering its command and closing the menu; Escape closes it and picks nothing; a primary click on
// the button while the menu is open closes it and cycles. The caller activates the answer
// (`activate_strip_command`) once its window is drawn.
std::optional<std::string_view> strip_mode_buttons(AppState& state, const ToolStripLayout& layout);

// The right end of the status bar, placed into `row` right to left: "Fit", which has the active
// document fitted into its view on the next frame (no command, no undo step), while a document is
// active; then, while background jobs run, 6 points of space and the cancel bar. Reported in the
// snapshot's widgets as "qv-status-fit" and "qv-status-job.{id}", "qv-status-job-cancel.{id}".
void status_fit_group(AppState& state, RightToLeftRow& row);
// The current job (`current_job_snapshot`), right to left: an 18-point close button (icon "x", tooltip
// "Cancel (Esc)") that cancels it, its percentage while it reports progress, a 6-point progress bar
// and its label, with "(+n)" for the other jobs running.
void job_cancel_bar(AppState& state, RightToLeftRow& row);

// A job's running time from its elapsed milliseconds: under a minute "{:.1} s" (59 999 ms reads
// "60.0 s"), from a minute on "{}:{:02}" in whole minutes and seconds, the minutes never split into
// hours ("62:05"). A negative time, or no number, reads "0.0 s".
std::string job_elapsed_text(double elapsed_ms);
// That text at 11.5 points in `colour`, laid out like any item.
void job_elapsed_label(double elapsed_ms, Rgba8 colour);

}  // namespace qv::ui
