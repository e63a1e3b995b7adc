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

// Whether the id is one of those rows.
bool is_panel_window_row(std::string_view id);

// Shows the row's window, or hides it when it shows (a window row's boolean "show" parameter sets it
// instead): {"open", "visible"}, both the new state. A Character Styles or Paragraph Styles row opens
// the Type Styles window on its tab (and closes it only when it already shows that tab); closing the
// Timeline stops its playback. Declined for any other id.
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
