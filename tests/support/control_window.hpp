// The window on SDL's offscreen driver serving the control port, with a client on a thread of its own:
// the tests that drive the real window as a user would, through the port's methods.
#pragma once

#include <SDL.h>

#include <chrono>
#include <stdlib.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/window_app.hpp"
#include "support/control_client.hpp"
#include "support/temp_dir.hpp"

namespace qv::test {

inline nlohmann::json call(ControlClient& c, std::string method, nlohmann::json params = nlohmann::json::object()) {
  return c.request({{"id", 1}, {"method", std::move(method)}, {"params", std::move(params)}});
}

// The command id of the row the keys or the pointer reached on `level` of the open menu (null for a
// submenu's row); "none" without such a row.
inline nlohmann::json highlighted_menu_row(const nlohmann::json& inspection, size_t level) {
  if (!inspection.contains("menuLevels")) return nlohmann::json("none");
  const nlohmann::json& levels = inspection["menuLevels"];
  if (levels.size() <= level || !levels[level]["highlight"].is_number_unsigned()) return nlohmann::json("none");
  return levels[level]["rows"][levels[level]["highlight"].get<size_t>()];
}

// A click at the middle of a rectangle of the snapshot ([left, top, right, bottom] in points).
// An engine command run over the port, as "engine.execute" answers it.
inline nlohmann::json execute_command(ControlClient& c, const std::string& command,
                                      nlohmann::json params = nlohmann::json::object()) {
  return call(c, "engine.execute", {{"command", command}, {"params", std::move(params)}});
}

// The rectangle of the first widget of the inspection `snapshot` whose name ends with `suffix` (a dialog's
// field, whose name begins with its editor's salt); null for none.
inline nlohmann::json widget_ending(const nlohmann::json& snapshot, const std::string& suffix) {
  for (const auto& [name, rect] : snapshot["widgets"].items())
    if (name.ends_with(suffix)) return rect;
  return nullptr;
}

// The Layers panel's row of the layer named `name`, as the inspection `snapshot` gives it; null for none.
inline nlohmann::json layer_row_named(const nlohmann::json& snapshot, const std::string& name) {
  for (const nlohmann::json& r : snapshot["layerRows"])
    if (r["name"] == name) return r;
  return nullptr;
}

inline nlohmann::json click_middle(ControlClient& c, const nlohmann::json& rect) {
  const double x = (rect[0].get<double>() + rect[2].get<double>()) / 2;
  const double y = (rect[1].get<double>() + rect[3].get<double>()) / 2;
  return call(c, "ui.click", {{"x", x}, {"y", y}});
}

// The snapshot once the window has drawn a frame since the last request: two pointer moves in the
// top-left corner, where no panel reacts to them, then the inspection.
inline nlohmann::json settled(ControlClient& c) {
  (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
  (void)call(c, "ui.move", {{"x", 2}, {"y", 1}});
  return call(c, "ui.inspect")["result"];
}

// A client's session against the window; what went wrong is kept for the test's thread.
struct WindowSession {
  ControlClient& c;
  std::vector<std::string> faults;

  nlohmann::json inspect() { return call(c, "ui.inspect")["result"]; }
  bool expect(bool ok, const std::string& what) {
    if (!ok) faults.push_back(what);
    return ok;
  }
  // A widget's rectangle once the window has drawn it in its place; null when it never does.
  // The widget's rectangle once it stands still: two inspections in a row give the same one. A card
  // sliding in, a dock laying out a new panel set or a window settling its size moves it over a few
  // frames, and on a loaded machine the first place seen is often not where it ends up.
  nlohmann::json widget_rect(const std::string& id) {
    nlohmann::json w = inspect()["widgets"];
    nlohmann::json last;
    for (int frames = 0; frames < 30; ++frames) {
      if (w.contains(id) && last.is_array() && w[id] == last) return last;
      if (w.contains(id)) last = w[id];
      w = inspect()["widgets"];
    }
    if (!expect(w.contains(id), "no widget " + id + " in " + w.dump())) return nullptr;
    return w[id];
  }
  // Where document positions of the active view lie on the screen, read from where the pointer lands
  // when moved to 35 % across and half down the window (over the canvas in every workspace).
  struct CanvasPoints {
    double cx = 0, cy = 0;          // the screen point the pointer was moved to
    double px = 0, py = 0, zoom = 1;  // the document position under it and the view's zoom
    std::array<double, 2> at(double x, double y) const { return {cx + (x - px) * zoom, cy + (y - py) * zoom}; }
  };
  std::optional<CanvasPoints> canvas_points() {
    const nlohmann::json before = inspect();
    CanvasPoints p;
    p.cx = before["window"]["width"].get<double>() * 0.35;
    p.cy = before["window"]["height"].get<double>() * 0.5;
    (void)call(c, "ui.move", {{"x", p.cx}, {"y", p.cy}});
    const nlohmann::json probe = inspect();
    const nlohmann::json& pointer = probe["info"]["pointer"];
    if (!expect(pointer.is_array(), "no pointer over the canvas: " + probe["info"].dump())) return std::nullopt;
    p.px = pointer[0].get<double>();
    p.py = pointer[1].get<double>();
    p.zoom = probe["views"][0]["zoom"].get<double>();
    return p;
  }
  // A screenshot written under `name` with the pointer parked in the window's corner (no hover fill),
  // and the inspection once it is taken.
  nlohmann::json screenshot(const std::string& name) {
    (void)call(c, "ui.move", {{"x", 1}, {"y", 1}});
    (void)settled(c);
    (void)call(c, "ui.screenshot", {{"path", name}});
    return settled(c);
  }
  // The inspection once `holds` is true of it, drawing up to 20 more frames first: what a command
  // changes in the state shows at once, what it changes on screen only once the next frame is drawn.
  // What runs beside the frames (an open, a save) shows as soon as the machine gets to it, which on a
  // loaded one can take many frames: `patience` keeps drawing frames for that long before giving up.
  template <class Pred>
  nlohmann::json inspect_until(Pred holds, std::chrono::seconds patience = std::chrono::seconds(0)) {
    nlohmann::json j = inspect();
    const auto until = std::chrono::steady_clock::now() + patience;
    for (int frames = 0; !holds(j) && (frames < 20 || std::chrono::steady_clock::now() < until); ++frames)
      j = inspect();
    return j;
  }
  // The inspection once `holds` is true of it, drawing up to `frames` frames however long they take:
  // for what the window takes in frame by frame, such as typed keys (the toolkit spreads each key's
  // press, text and release over frames of their own), so a slow machine only makes the wait longer.
  template <class Pred>
  nlohmann::json inspect_until_frames(Pred holds, int frames) {
    nlohmann::json j = inspect();
    for (int n = 0; !holds(j) && n < frames; ++n) j = inspect();
    return j;
  }
  // A click (or `count` clicks) at the middle of a widget once the window has drawn it in its place.
  bool click_widget(const std::string& id, int count = 1) {
    const nlohmann::json r = widget_rect(id);
    if (r.is_null()) return false;
    const double x = (r[0].get<double>() + r[2].get<double>()) / 2, y = (r[1].get<double>() + r[3].get<double>()) / 2;
    return expect(call(c, "ui.click", {{"x", x}, {"y", y}, {"count", count}})["ok"] == true, "click on " + id);
  }
  // The one open dialog once the window shows its OK button; null (and a fault) when none opens.
  nlohmann::json open_dialog() {
    const nlohmann::json j = inspect_until([](const nlohmann::json& i) {
      return i["dialogs"].size() == 1 && i["widgets"].contains("dialog." + i["dialogs"][0]["id"].dump() + ".ok");
    });
    if (!expect(j["dialogs"].size() == 1, "no dialog: " + j["dialogs"].dump())) return nullptr;
    return j["dialogs"][0];
  }
};

// Runs an engine command over the port; a refusal is noted as the session's fault, named by the command.
inline auto command_runner(ControlClient& c, WindowSession& s) {
  return [&c, &s](const std::string& id, nlohmann::json p = nlohmann::json::object()) {
    return s.expect(execute_command(c, id, std::move(p))["ok"] == true, id);
  };
}

inline app::EnvLookup no_env() {
  return [](const char*) { return std::optional<std::string>(); };
}

// Runs the window with its read and write roots at `dir`/files and its configuration in `dir`/config;
// `drive` gets an authenticated client. The window closes when `drive` returns: through "app.quit"
// unless `drive` quit it itself (true), and with a stop signal when the client never got through or the
// quit went unanswered, so the test ends either way. `adjust` sets further options (a shorter reply
// deadline, say) before the window starts. `x_display` (":12") opens the window on that X server
// through SDL's X11 driver instead of the offscreen driver; the process's DISPLAY is put back after.
inline app::WindowAppResult run_controlled_window(const TempDir& dir, const std::function<bool(ControlClient&)>& drive,
                                                  app::EnvLookup env = no_env(),
                                                  const std::function<void(app::WindowAppOptions&)>& adjust = {},
                                                  const std::optional<std::string>& x_display = std::nullopt) {
  std::optional<std::string> display_before;
  if (const char* d = ::getenv("DISPLAY")) display_before = d;
  ::setenv("SDL_VIDEODRIVER", x_display ? "x11" : "offscreen", 1);
  if (x_display) ::setenv("DISPLAY", x_display->c_str(), 1);
  // With no session bus named, the desktop bus library the window system's input methods use starts
  // one by forking this threaded process, and that child can hang for good in a lock another thread
  // held at the fork. A bus that is not there makes it give up at once; a bus the caller has stays.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/veska-test-session-bus", 0);
  // A stop signal that reached an earlier window of this process after it last read its events stays
  // pending in the window system's library, which would close this window at its first frame: it is
  // taken and thrown away first.
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) == 0) {
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  std::filesystem::create_directories(dir.path / "files");
  app::ConfigDir config{(dir.path / "config").string(), std::nullopt, app::ConfigDirSource::Override};
  app::ControlSettings settings;
  settings.token = kToken;
  settings.port = 0;
  settings.workspace = automation::configure_automation_workspace(dir / "files", dir / "files").value();
  std::promise<uint16_t> bound;
  app::WindowAppOptions o;
  o.control = std::move(settings);
  o.control_bound = [&](uint16_t port) { bound.set_value(port); };
  o.max_frames = 0;
  if (adjust) adjust(o);
  std::thread client([&, port = bound.get_future()]() mutable {
    bool closed = false;
    if (port.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
      ControlClient c(port.get());
      if (c.authenticate()) closed = drive(c) || call(c, "app.quit")["ok"] == true;
    }
    if (!closed) std::raise(SIGTERM);
  });
  app::WindowAppResult r = app::run_window_app(o, config, env);
  client.join();
  if (x_display) {
    if (display_before) ::setenv("DISPLAY", display_before->c_str(), 1);
    else ::unsetenv("DISPLAY");
  }
  return r;
}

// What of a snapshot tells where the keys went, for a failure's message when typed keys did not
// arrive: the frame, the modal window and the dialogs with their fields and focus, a text edit on the
// canvas, open menus, the notices and the documents.
inline nlohmann::json input_state_summary(const nlohmann::json& j) {
  nlohmann::json out = nlohmann::json::object();
  for (const char* key : {"frame", "modal", "dialogs", "fileDialog", "textEdit", "menuLevels", "notices",
                          "statusError", "documentTabs"})
    if (j.contains(key)) out[key] = j[key];
  return out;
}

}  // namespace qv::test
