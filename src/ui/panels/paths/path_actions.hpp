// The Paths panel's row of actions under its list: fill, stroke, load as a selection, make a work path
// from the selection, add a vector mask, a new path and delete, each one command on the chosen path
// (the work path while none is chosen). A button whose command cannot run now, as the menu bar judges
// its row (`command_row`), or that has no path to act on, is drawn unavailable with the reason. A pen
// path in progress is committed first, so the actions see it.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/canvas/gestures/path_list.hpp"

namespace qv::ui {

struct AppState;

struct PathAction {
  std::string_view icon, tooltip, salt;  // salt: the widget name the control port finds it by
  std::string command;
  nlohmann::json params;
  std::string reason;  // why it cannot run now (translated, the menu row's reason first); empty while it can
};

// The seven actions for the panel's entries, in the row's order. The last deletes the chosen path, or
// the layer's vector mask when that is chosen ("layer.vectorMask.delete" {}).
std::vector<PathAction> path_actions(const AppState& state, std::span<const PathListEntry> entries);

// Runs an action: a pen path of two knots or more is committed first (it becomes the chosen path), and
// an action on a path names the chosen one then. A refusal's text is the status line's error.
void run_path_action(AppState& state, const PathAction& action);

// Draws the row in the current window, 24-point icon buttons 2 points apart, and runs the one clicked.
void path_actions_row(AppState& state, std::span<const PathListEntry> entries);

}  // namespace qv::ui
