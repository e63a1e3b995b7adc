// The control port served by the window on SDL's offscreen driver, end to end over a loopback socket:
// the snapshot, commands, dialogs, injected keys and clicks answered after their frame, a screenshot,
// a background job awaited, a save and an open beneath the roots, and "app.quit" closing the window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <future>
#include <thread>

#include "app/window_app.hpp"
#include "support/control_client.hpp"
#include "support/temp_dir.hpp"
#include "window_port.hpp"

namespace qv::app::window_control_test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using testing::call;

TEST(WindowControl, TheWindowServesTheControlPort) {
  test::TempDir dir;
  std::promise<uint16_t> bound;
  WindowAppOptions o = testing::window_with_port(dir, bound);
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
  WindowAppResult r = run_window_app(o, testing::config_in(dir), testing::no_env());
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

}  // namespace
}  // namespace qv::app::window_control_test
