// Perspective Warp's session in the window: opening, the description for the replies and the status
// snapshot, the port's side and the commit.
#include "ui/tools/perspective.hpp"
#include "ui/tools/session_ending.hpp"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <vector>

#include "algo/perspective_planes_json.hpp"
#include "doc/tree.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {
constexpr std::string_view kPerspectiveNotActive = "Perspective Warp is not active";
}  // namespace

// The planes are written by the same call the commit uses, so a client reads the list in the form
// the command is given.
nlohmann::json perspective_session_json(const PerspectiveWarpSession& s) {
  return {{"layer", s.layer}, {"mode", s.warp ? "warp" : "layout"}, {"planes", algo::plane_list_to_value(s.planes)}};
}

// The session is built in a local and moved into the state as the last step, so a refusal returns
// before a running session is replaced.
base::expected<void, std::string> open_perspective_warp(AppState& state, std::string_view command) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document open"));
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (!layer) return base::unexpected(std::string("no active layer"));
  const raster::Surface* pixels = std::get_if<raster::Surface>(&layer->content);
  // A smart object's content is not a Surface, so the lookup above gives null for it and its
  // cached rendering stands in. Without a cache the pointer stays null and the next check refuses.
  if (const auto* smart = std::get_if<doc::SmartObject>(&layer->content); smart && smart->cache) pixels = &*smart->cache;
  if (!pixels) return base::unexpected(std::string("the layer has no pixels to warp"));
  PerspectiveWarpSession s;
  s.command = std::string(command);
  s.layer = layer->id;
  s.original = slot->document;
  s.source = *pixels;
  s.bounds = raster::surface_content_bounds(*pixels);
  state.modal_sessions.perspective = std::move(s);
  state.tool_under_sessions = state.ui.active_tool;  // the session is the tool's that is active now
  return {};
}

// Asking for the mode already set returns first, so a repeated request does not break off a drag
// in progress. A real switch drops the drag before the preview is rendered.
void set_perspective_mode(PerspectiveWarpSession& s, bool warp) {
  if (s.warp == warp) return;
  s.warp = warp;
  s.drag = PerspectiveNoDrag{};
  render_perspective_preview(s);
}

// Outside Warp mode, or without planes, this does nothing and reports nothing; a caller that wants
// both a mode and a straightening must set the mode first.
void straighten_perspective(PerspectiveWarpSession& s, algo::StraightenMode mode) {
  if (!s.warp || s.planes.empty()) return;
  algo::straighten_perspective_planes(s.planes, mode);
  render_perspective_preview(s);
}

namespace {

// The limit holds for each axis by itself, not for the distance: a corner moved by 0.9e-9 in both
// x and y still counts as unmoved, one moved by 1e-9 in x alone counts as moved.
bool planes_moved(const std::vector<algo::PlaneQuad>& planes) {
  for (const algo::PlaneQuad& q : planes)
    for (size_t c = 0; c < 4; ++c) {
      const double dx = std::abs(q.dst[c].x - q.src[c].x), dy = std::abs(q.dst[c].y - q.src[c].y);
      // The comparisons are negated because one with a NaN is false: written as dx >= 1e-9, a NaN
      // corner would pass for unmoved.
      if (!(dx < 1e-9) || !(dy < 1e-9)) return true;  // a NaN counts as moved
    }
  return false;
}


}  // namespace

bool perspective_warp_edited(const PerspectiveWarpSession& session) { return planes_moved(session.planes); }

base::expected<void, std::string> commit_perspective_warp(AppState& state) {
  if (!state.modal_sessions.perspective) return base::unexpected(std::string(kPerspectiveNotActive));
  PerspectiveWarpSession s = std::move(*state.modal_sessions.perspective);
  // Moving the value out leaves the optional engaged, so it has to be reset for the state to hold
  // no session while the command runs.
  state.modal_sessions.perspective.reset();
  // Planes left in place end the session as a success without running the command, so no undo step
  // is made.
  if (!planes_moved(s.planes)) return {};
  // A refusal (also on the status line) puts the session back with its planes.
  auto done = run_ui_command(state, s.command, {{"planes", algo::plane_list_to_value(s.planes)}, {"layer", s.layer}});
  if (!done) {
    state.modal_sessions.perspective = std::move(s);
    return base::unexpected(std::move(done.error()));
  }
  return {};
}

base::expected<void, std::string> cancel_perspective_warp(AppState& state) {
  if (!state.modal_sessions.perspective) return base::unexpected(std::string(kPerspectiveNotActive));
  state.modal_sessions.perspective.reset();
  return {};
}

base::expected<nlohmann::json, std::string> perspective_warp_ui(AppState& state, const nlohmann::json& ui) {
  if (!ui.is_object()) return base::unexpected(std::string("`ui` must be an object"));
  // Ending comes before the reference to the session is taken, since a commit or cancel empties
  // the optional it would point into. Other members sent beside a true "commit" are not read.
  if (auto ended = session_ending(ui, [&] { return commit_perspective_warp(state); },
                                 [&] { return cancel_perspective_warp(state); }))
    return std::move(*ended);
  if (!state.modal_sessions.perspective) return base::unexpected(std::string(kPerspectiveNotActive));
  PerspectiveWarpSession& s = *state.modal_sessions.perspective;
  // Everything is read before anything is set, so a bad member changes nothing.
  std::optional<std::vector<algo::PlaneQuad>> planes;
  if (auto it = ui.find("planes"); it != ui.end()) {
    auto read = algo::plane_list_from_value(*it);
    if (!read) return base::unexpected("bad planes: " + read.error());
    planes = std::move(*read);
  }
  std::optional<algo::StraightenMode> straighten;
  if (auto it = ui.find("straighten"); it != ui.end()) {
    const std::string text = it->is_string() ? it->get<std::string>() : std::string();
    // The port's words differ from the enum's: "horizontal" is Level and "vertical" is Straighten.
    // A value that is not a string is refused like an unknown word.
    if (text == "horizontal") straighten = algo::StraightenMode::Level;
    else if (text == "vertical") straighten = algo::StraightenMode::Straighten;
    else if (text == "auto") straighten = algo::StraightenMode::Both;
    else return base::unexpected(std::string("straighten: horizontal|vertical|auto"));
  }
  // The order of these steps matters: planes, then mode, then straighten. A single request from
  // Layout with new planes, "warp" and "auto" therefore straightens the new planes, while "layout"
  // with "auto" leaves them unstraightened.
  if (planes) {
    s.planes = std::move(*planes);
    // A drag in progress was begun on the planes just replaced, so it is dropped with them.
    s.drag = PerspectiveNoDrag{};
    render_perspective_preview(s);
  }
  if (auto it = ui.find("mode"); it != ui.end() && it->is_string()) set_perspective_mode(s, it->get<std::string>() == "warp");
  if (straighten) straighten_perspective(s, *straighten);
  return perspective_session_json(s);
}

}  // namespace qv::ui
