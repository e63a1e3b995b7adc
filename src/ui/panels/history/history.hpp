// The History panel: the active document's states as rows, the ones that lead up to the current state
// (the current state last) and then the ones that can be redone, under a header with the document's
// name and picture. Clicking a row moves the document there by as many undos or redos as it takes;
// clicking its source column makes it the state the History Brush paints from.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/toolkit/widgets.hpp"

namespace qv::engine {
struct History;
}

namespace qv::ui {

struct AppState;
struct MenuState;

inline constexpr float kHistoryRowHeight = 24;

// The colours of the rows, from the palette: the hover fill (at half strength under the pointer), the
// label and icon colours, and the current row's fill, square in the compact themes' flat lists and
// rounded by the corner radius elsewhere.
struct HistoryListColors {
  Rgba8 item_fill, text_primary, text_faint, icon_color, selected_fill, list_selected_fill;
  float corner_radius = 6;
  bool flat_lists = false;
};
HistoryListColors history_list_colors(const ThemePalette& palette, bool flat_lists);

// The icon of a state, from its label (case-sensitive, first rule wins): "Brush" or "Eraser" → "brush",
// "Layer" → "layers", "Select", "Marquee", "Deselect" or "Lasso" → "square-dashed", "Fill" →
// "paint-bucket", exactly "Open" → "image", anything else "sliders-horizontal".
std::string_view history_state_icon(std::string_view label);

// The redo labels in the order the list shows them: the next state to redo first.
std::vector<std::string> history_redo_labels(const engine::History& history);

// What a frame of the list asked for: the step to a clicked row (the last click of a frame wins), the
// row made the History Brush's source (by a click in its source column or its menu's row), and whether
// a redo row was picked as the source, which cannot serve.
struct HistoryListPick {
  std::optional<int64_t> step;
  std::optional<uint64_t> source;
  bool undone_source = false;
};

// The rows of the list, one per state: the past labels (the current state last, at `current`), then the
// redo labels, each 24 points high across the window, the row `source` marked in the source column at
// their left. A click on row i sets the step to i − current, a click in its source column (or its
// menu's "Set History Brush Source") the source to i; nothing else is changed. Each row's place is noted
// under "qv-history-row.{i}", its source column's under "qv-history-source.{i}".
void history_state_list(std::span<const std::string> past, std::span<const std::string> redo,
                        uint64_t current, std::optional<uint64_t> source, const HistoryListColors& colors,
                        HistoryListPick& pick);

// The compact themes' button row under the list, right to left: delete the current state
// ("edit.deleteState"), make a snapshot, make a document from the current state ("image.duplicate").
// Each command's button is live exactly when its menu row would be, and greyed with the row's reason
// otherwise. Snapshots are not kept yet: that button is greyed, saying so. Returns which was clicked;
// nothing runs here.
struct HistoryFooterPick {
  bool delete_state = false, new_document = false;
};
HistoryFooterPick history_footer(const MenuState& menus);

// Moves the active document `steps` states (negative: back) by running "edit.undo" or "edit.redo" that
// many times through the interface's command entry, stopping at the first that fails (its text is the
// status line's error). Returns how many ran.
uint64_t run_history_steps(AppState& state, int64_t steps);

// The body of the History tab over the active document; nothing without one.
void history_panel(AppState& state);

// The rows the last frame drew, for the control port: each state's name, whether it is the current one
// ("selected"), one to redo ("redo") or the History Brush's source ("source": the chosen one, else the
// oldest), and its place. Empty when the tab was not drawn.
nlohmann::json history_rows_json(const AppState& state);

}  // namespace qv::ui
