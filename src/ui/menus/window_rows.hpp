// The Window and Type rows that show a floating panel window (Notes, Measurement Log, Modifier Keys,
// Glyphs, Timeline, the preset windows and the Type Styles window): each flips its window's flag in
// the interface state, and the frame draws the windows whose flags are set.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/menus/view_cmds.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The six rows of the type panels' windows: Glyphs, Character Styles and Paragraph Styles, each from
// the Type menu ("type.panels.") and the Window menu ("window.panel."). Always enabled, with or without
// a document.
bool is_type_panel_item(std::string_view id);

// Runs a type panel row: a boolean "show" shows or hides the panel, anything else toggles it; the
// answer is {"open", "visible"}, both whether the row's panel shows afterwards. A styles row opens the Type Styles
// window on its tab; toggling it while the window shows the other tab switches tabs, and hiding it
// leaves a window on the other tab open. With "options", a whole number from 0, the window opens on
// the tab with that style's Style Options whatever "show" says. Declined for any other id.
MenuItemOutcome type_panel_command(AppState& state, std::string_view id, const nlohmann::json& params);

// Whether the id is one of the other window rows (Notes, Measurement Log, Modifier Keys, the preset
// windows, Timeline).
bool is_panel_window_row(std::string_view id);

// Shows the row's window, or hides it when it shows (a window row's boolean "show" parameter sets it
// instead): {"open", "visible"}, both the new state. Closing the Timeline stops its playback. Declined
// for any other id.
MenuItemOutcome toggle_panel_window(UiState& ui, std::string_view id, const nlohmann::json& params);

// The seven ids the interface's workspace and window handler runs itself, never sent to the engine:
// select, lock, new and delete workspace, Modifier Keys, Show Extras Options, custom pixel aspect ratio.
bool is_workspace_window_command(std::string_view id);

// Opens the option window of `kind` over `fields`, replacing one that is open.
void open_option_window(UiState& ui, std::string kind, nlohmann::json fields);
// The option window's title by its kind; a kind that is none of the five is "Show Extras Options".
std::string_view option_window_title(std::string_view kind);
// What the option window's OK runs: the kind's command with the fields that are no markers as its
// parameters; none for an unknown kind or fields that are not an object.
std::optional<std::pair<std::string, nlohmann::json>> option_window_command(std::string_view kind,
                                                                            const nlohmann::json& fields);

}  // namespace qv::ui
