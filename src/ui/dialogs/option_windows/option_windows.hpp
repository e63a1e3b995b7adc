// The option window of the view and workspace commands that collect a few values before they run (New
// Workspace, Delete Workspace, custom pixel aspect ratio, 32-bit preview, Show Extras Options): at most
// one at a time, kept in `UiState::option_window`; its OK runs the command as a menu row does.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

#include "ui/state/app_state.hpp"

namespace qv::ui {

enum class OptionWindowAnswer : uint8_t { Open, Ok, Cancelled };

// The window's inside for its kind: the title as a heading over a rule, then New Workspace's name and
// its three capture boxes, Delete Workspace's choice among `workspaces` (none when there are none), the
// pixel aspect ratio's name and factor, the 32-bit preview's method with its Exposure and Gamma rows
// (disabled unless the method is "exposureGamma"), or Show Extras' 13 boxes; then Cancel and, at the
// right edge, OK ("Delete" for Delete Workspace). A field is written only when the user changes it.
OptionWindowAnswer option_window_body(AppState& state, std::string_view kind, nlohmann::json& fields,
                                      std::span<const std::string> workspaces);

// The open option window, titled by its kind, over copies of its kind and fields: Cancel removes it;
// OK runs the command `option_window_command` makes (nothing when it makes none) and closes the window
// on success, or keeps it open with the values typed and the error in the status line. `escape` (the
// frame's Escape, when no menu, pop-up or window above took it) is its Cancel. Widgets:
// "optionWindow", ".name", ".ok", ".cancel".
void draw_option_windows(AppState& state, bool escape);

}  // namespace qv::ui
