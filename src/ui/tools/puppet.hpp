// The Puppet Warp session: the pins on the layer's mesh, the deformation settings, the mesh and its
// last solve, and the document the canvas shows meanwhile (the layer as the commit would leave it).
// Nothing here touches the document; the commit runs the opening command with the pins.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/puppet_mesh.hpp"
#include "base/expected.hpp"
#include "doc/document.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/gestures/warp_sessions.hpp"
#include "ui/state/session_records.hpp"

namespace qv::ui {

struct AppState;

// {"layer", "pins", "mode", "density", "expansion", "vertices", "triangles", "selected"}: each pin as
// {"src": [x, y], "dst": [x, y]} with "rotate" only for a fixed rotation and "depth" only when not 0;
// numbers that are not finite are null, "selected" is null without a selected pin (or with one
// beyond the pins).
nlohmann::json puppet_session_json(const PuppetWarpSession& session);

// Starts a session over the active layer for `command` ("edit.puppetWarp" or
// "layer.smartObjects.puppetWarp"), replacing a running one without applying it: the layer's pixels (a
// smart object's rendering), their content bounds and the mesh over them. Fails with "no document
// open", "no active layer", "the layer has no pixels to warp" or "Could not use the puppet warp because
// the layer is empty", leaving the state as it was.
base::expected<void, std::string> open_puppet_warp(AppState& state, std::string_view command);

// Ends the session. When some pin moved (or has a rotation other than whole turns) its command runs
// through `run_ui_command` with "pins", "mode", "density", "expansion" and "layer", as one undo step;
// otherwise nothing runs. A refused command keeps the session and its pins as they were and answers its
// text (which also goes to the status line); with no session open it answers so.
base::expected<void, std::string> commit_puppet_warp(AppState& state);
// Ends the session without changing the document; "Puppet Warp is not active" when none is open.
base::expected<void, std::string> cancel_puppet_warp(AppState& state);

// The port's side of the session: the members of `ui` — "commit" (true: commits, {"committed": true}),
// "cancel" (true: {"cancelled": true}), otherwise a running session is needed ("Puppet Warp is not
// active") and "mode", "density" (names), "expansion" (a number, clamped to -200..200), "showMesh"
// (a boolean) are set; answers the session's description.
base::expected<nlohmann::json, std::string> puppet_warp_ui(AppState& state, const nlohmann::json& ui);

}  // namespace qv::ui
