// A tool chosen while a canvas session holds the canvas: the session is applied first, as the one step
// it makes, and only then does the new tool take the canvas; a session whose apply is refused keeps the
// canvas and the tool it had. A lasso outline being drawn is closed into the selection.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace qv::ui {

struct AppState;

// Call once anything may have chosen another tool (a tool letter, the toolbox, a flyout, a panel, a
// client). When the active tool differs from the one the last call saw, a running free transform or
// warp, Perspective Warp, Puppet Warp, and the Crop tool's box left by leaving the Crop tool, are applied
// as Return would apply them. A refused apply (its text is on the status line) keeps the session, and
// the tool goes back to the one it had. An outline in progress with the Polygonal or the Magnetic Lasso
// is closed into the selection (two points or fewer select nothing, and the line says so). The type edit
// and the pen path end with their own tools
// (`type_session_upkeep`, `end_pen_path_off_tool`).
void apply_session_for_tool_change(AppState& state);

// A running Perspective or Puppet Warp holds its layer as it found it, so a command that changes the
// document is met as a free transform meets it: the session is applied first, and a refused apply is
// the command's answer (neither runs). Undo cancels the session instead, and is spent on that unless the
// session had changed nothing yet. The session's own commands, and the tool, view, window and help
// commands, pass; nothing (an empty answer) lets the command run.
std::optional<base::expected<nlohmann::json, std::string>> warp_session_before_command(AppState& state,
                                                                                         std::string_view id);

}  // namespace qv::ui
