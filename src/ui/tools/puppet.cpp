// Puppet Warp's session in the window: opening it over the active layer, its description for the
// session replies and the status snapshot, the port's side of it, and its commit.
#include "ui/tools/puppet.hpp"
#include "ui/tools/session_ending.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <variant>

#include "base/json.hpp"
#include "doc/tree.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kPuppetNotActive = "Puppet Warp is not active";

nlohmann::json point_json(const std::array<double, 2>& p) { return {base::json_f64(p[0]), base::json_f64(p[1])}; }

// The index of `v` among `names` when it is one of them (the names the descriptions give).
template <class E, size_t N>
std::optional<E> named(const nlohmann::json& v, const std::array<std::string_view, N>& names) {
  // The type is checked first because get_ref throws on a value that is not a string.
  if (!v.is_string()) return std::nullopt;
  const std::string& text = v.get_ref<const std::string&>();
  // The position found is cast to the enum, so the names must stand in the order of the enum's
  // values. The description indexes the same arrays by the enum, which makes a name read there
  // valid here. The match is exact, case included.
  for (size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<E>(i);
  return std::nullopt;
}


}  // namespace

nlohmann::json puppet_session_json(const PuppetWarpSession& s) {
  nlohmann::json pins = nlohmann::json::array();
  for (const algo::PuppetPin& pin : s.pins) {
    nlohmann::json p = {{"src", point_json(pin.src)}, {"dst", point_json(pin.dst)}};
    // The test is for presence, not for the value: a rotation fixed at 0 is written, while a depth
    // of 0 is left out.
    if (pin.rotate) p["rotate"] = base::json_f64(*pin.rotate);
    if (pin.depth != 0) p["depth"] = pin.depth;
    pins.push_back(std::move(p));
  }
  // The mesh is given by its counts alone. A selected index is checked against the pins, so index
  // 3 with three pins comes out as null.
  return {{"layer", s.layer},
          {"pins", std::move(pins)},
          {"mode", algo::kPuppetModeNames[static_cast<size_t>(s.mode)]},
          {"density", algo::kPuppetDensityNames[static_cast<size_t>(s.density)]},
          {"expansion", base::json_f64(s.expansion)},
          {"vertices", s.mesh.vertices.size()},
          {"triangles", s.mesh.triangles.size()},
          {"selected", s.selected && *s.selected < s.pins.size() ? nlohmann::json(*s.selected) : nlohmann::json(nullptr)}};
}

// All the work is done on a local session, so a refusal, even the late one for an empty mesh,
// leaves a running session in place.
base::expected<void, std::string> open_puppet_warp(AppState& state, std::string_view command) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return base::unexpected(std::string("no document open"));
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  if (!layer) return base::unexpected(std::string("no active layer"));
  const raster::Surface* pixels = std::get_if<raster::Surface>(&layer->content);
  // A smart object is warped through its cached rendering; without one the pointer stays null and
  // the session is refused.
  if (const auto* smart = std::get_if<doc::SmartObject>(&layer->content); smart && smart->cache) pixels = &*smart->cache;
  if (!pixels) return base::unexpected(std::string("the layer has no pixels to warp"));
  const geom::Rect bounds = raster::surface_content_bounds(*pixels);
  PuppetWarpSession s;
  s.command = std::string(command);
  s.layer = layer->id;
  s.original = slot->document;
  s.source = *pixels;
  s.bounds = bounds;
  // The session is new here, so the mesh is built with its default density and expansion.
  s.mesh = algo::build_puppet_mesh(s.source, bounds, static_cast<uint8_t>(s.density), s.expansion);
  if (s.mesh.triangles.empty())
    return base::unexpected(std::string("Could not use the puppet warp because the layer is empty"));
  // The solver is rebuilt after the mesh and before the session moves into the state; the port's
  // remeshing keeps the same order.
  puppet_rebuild_solver(s);
  state.modal_sessions.puppet = std::move(s);
  state.tool_under_sessions = state.ui.active_tool;  // the session is the tool's that is active now
  return {};
}

base::expected<void, std::string> commit_puppet_warp(AppState& state) {
  if (!state.modal_sessions.puppet) return base::unexpected(std::string(kPuppetNotActive));
  PuppetWarpSession s = std::move(*state.modal_sessions.puppet);
  // The optional is still engaged after the move, so it is reset to leave no session in the state.
  state.modal_sessions.puppet.reset();
  // Pins at rest end the session as a success with no command run and no undo step.
  if (algo::puppet_pins_at_rest(s.pins)) return {};
  // The parameters are taken from the session's description, so the command gets the names and
  // numbers a client reads. The mesh counts and the selection are left out of them.
  const nlohmann::json described = puppet_session_json(s);
  nlohmann::json params = {{"pins", described["pins"]},
                           {"mode", described["mode"]},
                           {"density", described["density"]},
                           {"expansion", described["expansion"]},
                           {"layer", s.layer}};
  // The session is out of the state while its command runs, so the canvas shows the document the
  // command makes; a refusal (also on the status line) puts it back, pins and all.
  auto done = run_ui_command(state, s.command, std::move(params));
  if (!done) {
    state.modal_sessions.puppet = std::move(s);
    return base::unexpected(std::move(done.error()));
  }
  return {};
}

base::expected<void, std::string> cancel_puppet_warp(AppState& state) {
  if (!state.modal_sessions.puppet) return base::unexpected(std::string(kPuppetNotActive));
  state.modal_sessions.puppet.reset();
  return {};
}

// The settings are read into a copy of the session, which replaces the running one once they have
// all passed. How much is worked out again depends on what changed: density or expansion need a
// new mesh, the mode a new solve, and showMesh neither.
base::expected<nlohmann::json, std::string> puppet_warp_ui(AppState& state, const nlohmann::json& ui) {
  if (!ui.is_object()) return base::unexpected(std::string("`ui` must be an object"));
  // This comes before the check for a running session because commit and cancel make that check
  // themselves, and before the reference below because both of them empty the optional.
  if (auto ended = session_ending(ui, [&] { return commit_puppet_warp(state); }, [&] { return cancel_puppet_warp(state); }))
    return std::move(*ended);
  if (!state.modal_sessions.puppet) return base::unexpected(std::string(kPuppetNotActive));
  PuppetWarpSession& s = *state.modal_sessions.puppet;
  // Everything is read before anything is set, so a bad member changes nothing.
  PuppetWarpSession next = s;
  bool remesh = false;
  if (auto it = ui.find("mode"); it != ui.end()) {
    const auto m = named<algo::PuppetMode>(*it, algo::kPuppetModeNames);
    if (!m) return base::unexpected(std::string("mode: rigid|normal|distort"));
    next.mode = *m;
  }
  if (auto it = ui.find("density"); it != ui.end()) {
    const auto d = named<algo::PuppetDensity>(*it, algo::kPuppetDensityNames);
    if (!d) return base::unexpected(std::string("density: fewer|normal|more"));
    // The copy still holds the running density here, so sending the same name again does not cost
    // a new mesh.
    remesh |= *d != next.density;
    next.density = *d;
  }
  if (auto it = ui.find("expansion"); it != ui.end()) {
    // The finite check has to come before the clamp, which would turn an infinity into 200 and
    // accept it.
    if (!it->is_number() || !std::isfinite(it->get<double>())) return base::unexpected(std::string("expansion: a number"));
    const double e = std::clamp(it->get<double>(), -200.0, 200.0);
    // The clamped value is compared: sending 500 while the expansion is already 200 changes
    // nothing and builds no mesh.
    remesh |= e != next.expansion;
    next.expansion = e;
  }
  if (auto it = ui.find("showMesh"); it != ui.end()) {
    if (!it->is_boolean()) return base::unexpected(std::string("showMesh: true or false"));
    next.show_mesh = it->get<bool>();
  }
  // This must be worked out before the assignment below, after which the session already has the
  // new mode.
  const bool resolve = next.mode != s.mode;
  s = std::move(next);
  // When the mode changes together with the density or expansion, this branch alone runs, with the
  // new mode already in the session.
  if (remesh) {
    s.mesh = algo::build_puppet_mesh(s.source, s.bounds, static_cast<uint8_t>(s.density), s.expansion);
    puppet_rebuild_solver(s);
  } else if (resolve) {
    // A new mode alone keeps the mesh and solves it again.
    puppet_solve(s, true);
  }
  return puppet_session_json(s);
}

}  // namespace qv::ui
