// The Perspective Warp session in the window: opening it over the active layer, its description for
// the session replies and the status snapshot, the port's side of it and its commit. The planes'
// pointer handling and overlay are the canvas's (ui/canvas/gestures/warp_sessions).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "ui/canvas/gestures/warp_sessions.hpp"
#include "ui/state/session_records.hpp"

namespace qv::ui {

struct AppState;

// {"layer", "mode": "warp" or "layout", "planes"}.
nlohmann::json perspective_session_json(const PerspectiveWarpSession& session);

// Starts a session in Layout mode, without planes, over the active layer for `command`
// ("edit.perspectiveWarp" or "layer.smartObjects.perspectiveWarp"), replacing a running one: "no
// document open", "no active layer" or "the layer has no pixels to warp" leave the state as it was.
base::expected<void, std::string> open_perspective_warp(AppState& state, std::string_view command);

// Switches between Layout and Warp; the preview follows.
void set_perspective_mode(PerspectiveWarpSession& session, bool warp);
// Levels ("horizontal"), uprights ("vertical") or does both ("auto") to the planes' edges in Warp mode.
void straighten_perspective(PerspectiveWarpSession& session, algo::StraightenMode mode);

// Ends the session. When some target corner lies 1e-9 or more from its source (or is not a number) its
// command runs through `run_ui_command` with "planes" and "layer", as one undo step; otherwise nothing.
// A refused command keeps the session and its planes and answers its text (also on the status line);
// with no session open it answers so.
base::expected<void, std::string> commit_perspective_warp(AppState& state);
// Whether a commit would change the layer: some target corner has moved from its source.
bool perspective_warp_edited(const PerspectiveWarpSession& session);
// Ends the session without changing the document; "Perspective Warp is not active" when none is open.
base::expected<void, std::string> cancel_perspective_warp(AppState& state);

// The port's side: "commit" ({"committed": true}), "cancel" ({"cancelled": true}); otherwise a running
// session is needed ("Perspective Warp is not active"), "planes" (replaces them all; "bad planes: " and
// the reader's text when they do not read), "mode" ("warp" warps, any other text lays out) and
// "straighten" ("horizontal", "vertical" or "auto", else "straighten: horizontal|vertical|auto") apply,
// all or nothing; answers the session's description.
base::expected<nlohmann::json, std::string> perspective_warp_ui(AppState& state, const nlohmann::json& ui);

}  // namespace qv::ui
