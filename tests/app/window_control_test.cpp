// The control port served by the window on SDL's offscreen driver, end to end over a loopback socket:
// the snapshot, commands, dialogs, injected keys and clicks answered after their frame, a screenshot,
// a background job awaited, one answered with its id at the reply deadline, a save and an open beneath
// the roots, and "app.quit" closing the window; an idle window drawing no frames until input, a request
// or visible marching ants ask for them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "plugin/test_modules.hpp"
#include "support/control_window.hpp"

namespace qv::app::window_control_test {
namespace {

using nlohmann::json;
using test::call;
namespace fs = std::filesystem;

TEST(WindowControl, TheWindowServesTheControlPort) {
  test::TempDir dir;
  std::vector<json> answers;  // checked on the test's thread once the window has closed
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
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
    return answers.back()["ok"] == true;
  });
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

TEST(WindowControl, ARequestWaitingForItsJobIsAnsweredWithTheJobAtTheDeadline) {
  test::TempDir dir;
  // A plug-in that never returns: its run is a background job that only a cancel ends.
  const plugin::test::RegisteredTestPlugin looping("loop", "test.loop");
  ASSERT_TRUE(looping.loaded);
  constexpr auto kDeadline = std::chrono::milliseconds(500);
  std::vector<json> answers;
  std::chrono::steady_clock::duration waited{};
  WindowAppResult r = test::run_controlled_window(
      dir,
      [&](test::ControlClient& c) {
        answers.push_back(call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}}));
        const auto sent = std::chrono::steady_clock::now();
        answers.push_back(call(c, "engine.execute", {{"command", "plugin.run"}, {"params", {{"id", "test.loop"}}}}));
        waited = std::chrono::steady_clock::now() - sent;
        answers.push_back(call(c, "jobs.list"));
        answers.push_back(call(c, "jobs.cancel", {{"job", answers[1].value("job", json())}}));
        return false;
      },
      test::no_env(), [&](WindowAppOptions& o) { o.reply_deadline = kDeadline; });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0]["ok"], true) << answers[0];
  // The job goes on; the client hears which it is by its deadline (a frame's time beyond), not the
  // connection's own time-out two seconds later.
  const json& named = answers[1];
  ASSERT_TRUE(named.contains("job")) << named;
  EXPECT_EQ(named, (json{{"error", "timeout"}, {"id", 1}, {"job", named["job"]}, {"ok", false}, {"state", "running"}}));
  EXPECT_LT(waited, kDeadline + std::chrono::milliseconds(1000));
  const json jobs = answers[2]["result"]["jobs"];
  ASSERT_FALSE(jobs.empty()) << answers[2];
  EXPECT_EQ(jobs.back()["id"], named["job"]);
  EXPECT_EQ(jobs.back()["state"], "running");
  EXPECT_EQ(answers[3]["result"], (json{{"cancelled", 1}})) << answers[3];
}

// An idle window draws nothing: over an idle second with a document open the frame counter moves only
// by the frames the two requests themselves cost (each request's frame and the two that settle it),
// where a window that redrew on a timer would add its own. Input and requests wake it; a blinking caret
// and visible marching ants keep it drawing at their own rates (the ants one frame every 100 ms), not
// faster.
TEST(WindowControl, AnIdleWindowDrawsNoFrames) {
  test::TempDir dir;
  using Clock = std::chrono::steady_clock;
  std::vector<json> answers;
  uint64_t idle = 0, after_input = 0, caret = 0, ants = 0;
  double ants_ms = 0;
  bool done = false;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    const auto frame = [&] {
      json f = call(c, "ui.inspect");
      answers.push_back(f);
      return f["result"]["frame"].is_number_unsigned() ? f["result"]["frame"].get<uint64_t>() : 0;
    };
    answers.push_back(call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the start and the first view settle
    const uint64_t a = frame();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t b = frame();
    idle = b - a;
    answers.push_back(call(c, "ui.move", {{"x", 300}, {"y", 300}}));
    after_input = frame() - b;
    // The command palette's field has the keyboard: its caret blinks, on 0.8 s and off 0.4 s.
    answers.push_back(call(c, "ui.menu.invoke", {{"id", "edit.search"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint64_t f = frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    caret = frame() - f;
    answers.push_back(call(c, "ui.menu.invoke", {{"id", "edit.search"}}));
    answers.push_back(call(c, "engine.execute", {{"command", "select.all"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const uint64_t d = frame();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t e = frame();
    ants_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    ants = e - d;
    done = true;
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  ASSERT_TRUE(done);
  for (const json& answer : answers) EXPECT_EQ(answer["ok"], true) << answer;
  // The second inspect's own frame plus the two that settled the first.
  EXPECT_LE(idle, 3u);
  EXPECT_GE(idle, 1u);
  // The move's frame, its settling and the inspect's frame.
  EXPECT_GE(after_input, 2u);
  // At least one turn of the caret in 1.3 s, at most three, beside the requests' own three frames.
  EXPECT_GE(caret, 4u);
  EXPECT_LE(caret, 6u);
  // Whole-document selection edges are in view: the ants march. A loaded machine draws fewer frames,
  // never more than one per 100 ms (plus the requests' own three).
  EXPECT_GE(ants, 2u);
  EXPECT_LE(static_cast<double>(ants), ants_ms / 100.0 + 4.0) << ants_ms << " ms";
}

}  // namespace
}  // namespace qv::app::window_control_test
