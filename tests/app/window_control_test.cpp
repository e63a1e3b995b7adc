// The control port served by the window on SDL's offscreen driver, end to end over a loopback socket:
// the snapshot, commands, dialogs, injected keys and clicks answered after their frame, a screenshot,
// a background job awaited, a save and an open beneath the roots, and "app.quit" closing the window;
// an idle window drawing no frames until input, a request or visible marching ants ask for them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <chrono>
#include <future>
#include <thread>

#include "app/window_app.hpp"
#include "support/control_client.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::window_control_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

EnvLookup no_env() {
  return [](const char*) -> std::optional<std::string> { return std::nullopt; };
}

json call(test::ControlClient& c, std::string method, json params = json::object()) {
  return c.request({{"id", 1}, {"method", std::move(method)}, {"params", std::move(params)}});
}

// A window on SDL's offscreen driver serving the control port on a free port, its configuration and
// automation roots in a folder of its own; the bound port arrives through `bound`.
struct PortWindow {
  test::TempDir dir;
  ConfigDir config{(dir.path / "config").string(), std::nullopt, ConfigDirSource::Override};
  std::promise<uint16_t> bound;
  WindowAppOptions o;
  PortWindow() {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    fs::create_directories(dir.path / "files");
    ControlSettings settings;
    settings.token = test::kToken;
    settings.port = 0;
    settings.workspace = automation::configure_automation_workspace(dir / "files", dir / "files").value();
    o.control = std::move(settings);
    o.control_bound = [this](uint16_t port) { bound.set_value(port); };
  }
};

TEST(WindowControl, TheWindowServesTheControlPort) {
  PortWindow w;
  test::TempDir& dir = w.dir;
  std::promise<uint16_t>& bound = w.bound;
  std::vector<json> answers;  // checked on the test's thread once the window has closed
  std::thread client([&, port = bound.get_future()]() mutable {
    // A client that cannot get through closes the window as a stop signal does, so the test ends.
    struct CloseOnFailure {
      std::vector<json>& answers;
      ~CloseOnFailure() {
        if (answers.size() != 13 || answers.back()["ok"] != true) std::raise(SIGTERM);
      }
    } guard{answers};
    if (port.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return;
    test::ControlClient c(port.get());
    if (!c.authenticate()) return;
    answers.push_back(call(c, "ui.inspect"));
    answers.push_back(call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}}));
    answers.push_back(call(c, "ui.dialog.open", {{"kind", "about"}}));
    answers.push_back(call(c, "ui.dialog.cancel", {{"dialog", answers.back()["result"]["dialog"]}}));
    answers.push_back(call(c, "ui.key", {{"key", "v"}}));  // the Move tool's letter
    answers.push_back(call(c, "ui.click", {{"x", 2}, {"y", 2}}));
    answers.push_back(call(c, "ui.inspect"));
    answers.push_back(call(c, "ui.screenshot"));
    answers.push_back(call(c, "engine.execute", {{"command", "filter.stylize.solarize"}}));
    answers.push_back(call(c, "app.save", {{"path", "saved.png"}}));
    answers.push_back(call(c, "app.open", {{"path", "saved.png"}}));
    answers.push_back(call(c, "no.such.method"));
    answers.push_back(call(c, "app.quit"));
  });
  w.o.max_frames = 0;
  WindowAppResult r = run_window_app(w.o, w.config, no_env());
  client.join();
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(answers.size(), 13u);
  const json& first = answers[0];
  EXPECT_EQ(first["ok"], true) << first;
  EXPECT_GT(first["result"]["window"]["width"].get<double>(), 0);
  EXPECT_TRUE(first["result"]["document"].is_null());
  EXPECT_EQ(answers[1]["ok"], true) << answers[1];
  EXPECT_TRUE(answers[2]["result"]["dialog"].is_number_unsigned()) << answers[2];
  EXPECT_EQ(answers[3], (json{{"id", 1}, {"ok", true}, {"result", nullptr}}));
  // Injected input is answered once a frame has taken it.
  EXPECT_EQ(answers[4], (json{{"id", 1}, {"ok", true}, {"result", nullptr}}));
  EXPECT_EQ(answers[5], (json{{"id", 1}, {"ok", true}, {"result", nullptr}}));
  const json& after = answers[6]["result"];
  EXPECT_EQ(after["tool"], "Move");
  EXPECT_EQ(after["dialogs"], json::array());
  EXPECT_EQ(after["document"]["width"], 64);
  const json& shot = answers[7];
  EXPECT_EQ(shot["result"]["mime"], "image/png") << shot.dump().substr(0, 200);
  EXPECT_GT(shot["result"]["width"].get<int>(), 0);
  EXPECT_TRUE(shot["result"]["base64"].get<std::string>().starts_with("iVBORw0KGgo"));  // the PNG signature
  // The filter ran as a background job and the answer waited for its end.
  EXPECT_EQ(answers[8]["ok"], true) << answers[8];
  EXPECT_FALSE(answers[8]["result"].contains("pending")) << answers[8];
  EXPECT_EQ(answers[9]["result"]["path"], "saved.png") << answers[9];
  EXPECT_TRUE(fs::exists(dir.path / "files/saved.png"));
  EXPECT_EQ(answers[10]["result"]["name"], "saved.png") << answers[10];
  EXPECT_EQ(answers[11]["error"], "unknown method `no.such.method`");
  EXPECT_EQ(answers[12]["ok"], true);
}

// An idle window draws nothing: over an idle second with a document open the frame counter moves only
// by the frames the two requests themselves cost (each request's frame and the two that settle it),
// where a window that redrew on a timer would add its own. Input and requests wake it; a blinking caret
// and visible marching ants keep it drawing at their own rates (the ants one frame every 100 ms), not
// faster.
TEST(WindowControl, AnIdleWindowDrawsNoFrames) {
  PortWindow w;
  using Clock = std::chrono::steady_clock;
  struct Seen {
    std::vector<json> answers;
    uint64_t idle = 0, after_input = 0, caret = 0, ants = 0;
    double ants_ms = 0;
    bool done = false;
  } seen;
  std::thread client([&, port = w.bound.get_future()]() mutable {
    struct CloseOnFailure {
      Seen& seen;
      ~CloseOnFailure() {
        if (!seen.done) std::raise(SIGTERM);
      }
    } guard{seen};
    if (port.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return;
    test::ControlClient c(port.get());
    if (!c.authenticate()) return;
    const auto frame = [&] {
      json r = call(c, "ui.inspect");
      seen.answers.push_back(r);
      return r["result"]["frame"].is_number_unsigned() ? r["result"]["frame"].get<uint64_t>() : 0;
    };
    seen.answers.push_back(
        call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the start and the first view settle
    const uint64_t a = frame();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t b = frame();
    seen.idle = b - a;
    seen.answers.push_back(call(c, "ui.move", {{"x", 300}, {"y", 300}}));
    seen.after_input = frame() - b;
    // The command palette's field has the keyboard: its caret blinks, on 0.8 s and off 0.4 s.
    seen.answers.push_back(call(c, "ui.menu.invoke", {{"id", "edit.search"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint64_t f = frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    seen.caret = frame() - f;
    seen.answers.push_back(call(c, "ui.menu.invoke", {{"id", "edit.search"}}));
    seen.answers.push_back(call(c, "engine.execute", {{"command", "select.all"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint64_t d = frame();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t e = frame();
    seen.ants_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    seen.ants = e - d;
    seen.answers.push_back(call(c, "app.quit"));
    seen.done = true;
  });
  WindowAppResult r = run_window_app(w.o, w.config, no_env());
  client.join();
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(seen.done);
  for (const json& answer : seen.answers) EXPECT_EQ(answer["ok"], true) << answer;
  // The second inspect's own frame plus the two that settled the first.
  EXPECT_LE(seen.idle, 3u);
  EXPECT_GE(seen.idle, 1u);
  // The move's frame, its settling and the inspect's frame.
  EXPECT_GE(seen.after_input, 2u);
  // At least one turn of the caret in 1.3 s, at most three, beside the requests' own three frames.
  EXPECT_GE(seen.caret, 4u);
  EXPECT_LE(seen.caret, 6u);
  // Whole-document selection edges are in view: the ants march. A loaded machine draws fewer frames,
  // never more than one per 100 ms (plus the requests' own three).
  EXPECT_GE(seen.ants, 2u);
  EXPECT_LE(static_cast<double>(seen.ants), seen.ants_ms / 100.0 + 4.0) << seen.ants_ms << " ms";
}

}  // namespace
}  // namespace qv::app::window_control_test
