// A walk of the window on an Xvfb screen driven by real keys and pointer (xdotool), for the tests whose
// fault needs the window system's own timing; optionally with frames slower than the hand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/control_window.hpp"
#include "support/wait.hpp"
#include "support/xvfb_server.hpp"

namespace qv::test {

// Whether the window sleeps for input and has drawn nothing for a while (its settling frames are done):
// what is sent then reaches a window that reads the first event at once and the rest a frame later.
class WindowRests {
 public:
  // Hooks the window's rests and frames; `this` must outlive the window.
  void hook(app::WindowAppOptions& o) {
    o.before_wait = [this] { resting_ = true; };
    o.frame_shown = [this](ui::AppState&) {
      resting_ = false;
      shown_ = std::chrono::steady_clock::now().time_since_epoch().count();
    };
  }
  bool quiet_for(std::chrono::steady_clock::duration d) const {
    const auto since = std::chrono::steady_clock::now().time_since_epoch() -
                       std::chrono::steady_clock::duration(shown_.load());
    return resting_.load() && since > d;
  }

 private:
  std::atomic<bool> resting_ = false;
  std::atomic<std::chrono::steady_clock::rep> shown_ = 0;  // when the last frame was shown
};

// Runs `walk(client, session, xdotool)` against the window on an Xvfb screen of 1280 × 800, the window
// filling it (its points are the screen's); the test is skipped where Xvfb or xdotool is missing. What
// the session noted as going wrong fails the test. With `frame_pause`, the window rests that long after
// every frame, so that its frames are slower than the hand whatever the build and the machine, and the
// window system's events pile up between them. A key held on the screen repeats after `repeat_delay`.
// `more_options` sets what else the walk needs of the window (a hook on its rests). The window's roots are
// `dir` (its files under `dir`/files), for a walk that lays out files first.
template <class Walk>
void walk_on_xvfb_in(const TempDir& dir, const Walk& walk, std::chrono::milliseconds frame_pause = {},
                  std::chrono::milliseconds repeat_delay = std::chrono::minutes(1),
                  const std::function<void(app::WindowAppOptions&)>& more_options = {}) {
  const std::optional<std::filesystem::path> xvfb = find_program("Xvfb"), xdotool = find_program("xdotool");
  if (!xvfb || !xdotool) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  XvfbServer server(*xvfb, 1280, 800, static_cast<int>(repeat_delay.count()));
  if (!server.display()) GTEST_SKIP() << "no Xvfb display: " << server.error();
  const XKeys keys{*xdotool, *server.display()};
  std::vector<std::string> faults;
  app::WindowAppResult r = run_controlled_window(
      dir,
      [&](ControlClient& c) {
        WindowSession s{c, {}};
        // Real keys only once the window has drawn its first frames: in those it hears from the window
        // system that it has the keyboard, and takes the keys held at that moment as pressed then, ahead
        // of the keys still queued that came before (a Ctrl+N sent at once, with the Shift of the capital
        // typed after it already down, came as Ctrl+Shift+N and opened nothing).
        (void)settled(c);
        walk(c, s, keys);
        faults = std::move(s.faults);
        return false;
      },
      no_env(),
      [&](app::WindowAppOptions& o) {
        if (frame_pause.count() > 0)
          o.between_frames = [frame_pause] { std::this_thread::sleep_for(frame_pause); };
        if (more_options) more_options(o);
      },
      *server.display());
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

// walk_on_xvfb_in with roots of its own.
template <class Walk>
void walk_on_xvfb(const Walk& walk, std::chrono::milliseconds frame_pause = {},
                  std::chrono::milliseconds repeat_delay = std::chrono::minutes(1),
                  const std::function<void(app::WindowAppOptions&)>& more_options = {}) {
  TempDir dir;
  walk_on_xvfb_in(dir, walk, frame_pause, repeat_delay, more_options);
}

// xdotool's words for the screen point (x, y), and for the middle of a `[left, top, right, bottom]` rectangle.
inline std::string words_at(double x, double y) {
  return std::to_string(static_cast<int>(x)) + " " + std::to_string(static_cast<int>(y));
}
inline std::string middle_of(const nlohmann::json& r) {
  return words_at((r[0].get<double>() + r[2].get<double>()) / 2, (r[1].get<double>() + r[3].get<double>()) / 2);
}
// A stroke of the real pointer from the middle of a `[left, top, right, bottom]` rectangle (a canvas), 60
// points right and 20 down in two moves.
inline bool stroke_from_middle(const XKeys& x, const nlohmann::json& r) {
  const double cx = (r[0].get<double>() + r[2].get<double>()) / 2, cy = (r[1].get<double>() + r[3].get<double>()) / 2;
  return x.run_in_place("mousemove " + words_at(cx, cy) + " mousedown 1 mousemove " + words_at(cx + 30, cy + 10) +
                        " mousemove " + words_at(cx + 60, cy + 20) + " mouseup 1");
}
// The inspection once a dozen frames have gone by: what xdotool sent has long been taken.
inline nlohmann::json after_frames(WindowSession& s) {
  for (int i = 0; i < 12; ++i) (void)s.inspect();
  return s.inspect();
}
// The texts the frames drew, recorded until one of them is `text` (a tooltip comes once the pointer has
// rested for the tooltips' delay) or the wait gives up; the last frame's texts either way.
inline nlohmann::json texts_once_drawn(ControlClient& c, WindowSession& s, std::string_view text) {
  (void)call(c, "ui.texts", {{"record", true}});
  nlohmann::json texts = nlohmann::json::array();
  (void)wait_until(
      [&] {
        texts = call(c, "ui.texts")["result"]["texts"];
        return std::find(texts.begin(), texts.end(), nlohmann::json(text)) != texts.end();
      },
      [&] { (void)s.inspect(); });
  (void)call(c, "ui.texts", {{"record", false}});
  return texts;
}

}  // namespace qv::test
