// A free-transform session that bends its target instead of mapping it onto a quad: switching the
// session into warp mode, what choosing a style does to the session's warp, running a split command on
// that warp, and the controls the transform options bar shows in warp mode.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "geom/warp.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// Labels of the styles in their code order (translated for display).
inline constexpr std::array<std::string_view, geom::kWarpStyleCount> kWarpStyleLabels{
    "None",  "Custom", "Arc",  "Arc Lower", "Arc Upper", "Arch",    "Bulge",   "Shell Lower", "Shell Upper",
    "Flag",  "Wave",   "Fish", "Rise",      "Fisheye",   "Inflate", "Squeeze", "Twist"};

// The session's warp read back from its JSON form; none outside warp mode or for a form that no longer
// reads.
std::optional<geom::Warp> session_warp(const TransformSession& session);
void set_session_warp(TransformSession& session, const geom::Warp& warp);

// Puts the session into warp mode; false (nothing changed) in warp mode already or for a session with a
// channel or mask target. An untouched session over a warped smart object edits that warp (its rect and
// quad become the warp's bounds); any other starts from a one-patch mesh over the rect shaped like the
// quad.
bool toggle_warp_mode(TransformSession& session, const doc::Document* document);

// The style combo's pick, also of the style already shown: the bounds become the rect and the distortions
// and orientation are reset. None flattens the warp to an undistorted custom patch, Custom keeps the
// warp's shape as a mesh, a preset drops the mesh (and starts at bend 50 coming from a mesh).
void choose_session_warp_style(TransformSession& session, geom::WarpStyle style);

// Runs one split command (its id) on the session's warp, at `at` or the middle of the patch, and keeps
// the warp it answers. None on success; otherwise the message (the command's error, or the reader's for
// an answer without a readable "warp"), the session unchanged. "not warping" outside warp mode.
std::optional<std::string> split_session_warp(AppState& state, std::string_view id,
                                              std::optional<std::array<double, 2>> at);

// The warp controls after the bar's "Warp:" label: the style combo ("qv-transform-warp-style"), then for a
// preset "Vertical" ("qv-transform-warp-vertical") and Bend, H and V ("qv-transform-warp-bend", "-h",
// "-v"), for a mesh the split buttons ("qv-transform-split-crosswise", "-vertical", "-horizontal",
// "-remove"). `before` is the session as the frame began.
void transform_warp_controls(AppState& state, const TransformSession& before);

}  // namespace qv::ui
