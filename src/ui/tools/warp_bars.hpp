// The options rows of the two warp sessions, which the tool options bar shows in place of the tool's
// while a session is open: Puppet Warp's mode, density, expansion, mesh display, the selected pin's
// depth and rotation, Remove All Pins; Perspective Warp's Layout and Warp modes, the straighten
// buttons and Remove Planes; each with its commit and cancel buttons. Every change goes straight into
// the session, which is solved or rendered again in the same frame.
#pragma once

#include "ui/tools/options_bar.hpp"

namespace qv::ui {

struct AppState;

// Nothing without a Puppet Warp session. Widgets: "qv-puppet-mode", "qv-puppet-density",
// "qv-puppet-expansion", "qv-puppet-show-mesh", with a pin selected "qv-puppet-depth-up",
// "qv-puppet-depth-down", "qv-puppet-rotate" (and "qv-puppet-angle" for a fixed rotation), then
// "qv-puppet-remove-all", "qv-puppet-commit", "qv-puppet-cancel".
void puppet_warp_options(AppState& state, const OptionsBarColours& colours);
// The commit and cancel buttons at the right end of that row, each at least 32 points wide: Commit in
// the light button colours runs the warp when a pin moved and ends the session; Cancel to its left
// drops the session, its pins and mesh, leaving the document as it was (and leaves no session when
// there was none).
void puppet_commit_bar(AppState& state);

// Nothing without a Perspective Warp session. Widgets: "qv-perspective-layout", "qv-perspective-warp",
// in Warp mode "qv-perspective-straighten", "qv-perspective-level", "qv-perspective-both"; then
// "qv-perspective-remove-planes", "qv-perspective-commit", "qv-perspective-cancel".
void perspective_warp_options(AppState& state, const OptionsBarColours& colours);

}  // namespace qv::ui
