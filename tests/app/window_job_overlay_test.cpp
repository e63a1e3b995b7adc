// A long job on the active document in the window on SDL's offscreen driver: once it has run a quarter
// of a second the window shows its card over everything, the status bar shows its cancel bar, and the
// card's Cancel stops it; the card is gone once the job is.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "plugin/test_modules.hpp"
#include "support/control_window.hpp"

namespace qv::app::window_job_overlay_test {
namespace {

using nlohmann::json;
using test::call;

TEST(WindowJobOverlay, AJobShowsItsCardAndCancelStopsIt) {
  test::TempDir dir;
  // A plug-in that never returns: its run is a background job that only a cancel ends.
  const plugin::test::RegisteredTestPlugin looping("loop", "test.loop", plugin::test::kUntilCancelledLimits);
  ASSERT_TRUE(looping.loaded);
  std::map<std::string, json> seen;
  std::vector<std::string> faults;
  WindowAppResult r = test::run_controlled_window(dir, [&](test::ControlClient& c) {
    test::WindowSession s{c, {}};
    (void)test::settled(c);
    seen["new"] = call(c, "engine.execute", {{"command", "file.new"}, {"params", {{"width", 64}, {"height", 48}}}});
    seen["started"] = call(c, "engine.execute", {{"command", "plugin.run"}, {"params", {{"id", "test.loop"}}}, {"wait", false}});
    // The card waits a quarter of a second into the job: inspect until it shows, for 30 seconds at most
    // (a loaded machine draws the frames that show it late).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do seen["card"] = s.inspect();
    while (!seen["card"]["widgets"].contains("qv-job-cancel") && std::chrono::steady_clock::now() < until);
    if (!s.expect(seen["card"]["widgets"].contains("qv-job-cancel"), "no job card: " + seen["card"]["widgets"].dump()))
      return false;
    (void)s.screenshot("card.png");
    s.click_widget("qv-job-cancel");
    seen["after"] = s.inspect_until([](const json& j) { return !j["widgets"].contains("qv-job-card"); });
    seen["jobs"] = call(c, "jobs.list");
    faults = std::move(s.faults);
    return false;
  });
  ASSERT_EQ(r.status, 0) << r.error;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(seen["new"]["ok"], true) << seen["new"];
  const json& widgets = seen["card"]["widgets"];
  ASSERT_TRUE(widgets.contains("qv-job-card")) << widgets;
  // The card sits in the middle of the window.
  const json& card = widgets["qv-job-card"];
  const double middle = (card[0].get<double>() + card[2].get<double>()) / 2;
  EXPECT_NEAR(middle, seen["card"]["window"]["width"].get<double>() / 2, 2.0);
  bool cancel_bar = false;
  for (const auto& [id, rect] : widgets.items()) cancel_bar = cancel_bar || id.starts_with("qv-status-job-cancel.");
  EXPECT_TRUE(cancel_bar) << "the status bar shows the job too: " << widgets;

  EXPECT_FALSE(seen["after"]["widgets"].contains("qv-job-card"));
  bool running = false;
  for (const json& j : seen["jobs"]["result"]["jobs"]) running = running || j["state"] == "running";
  EXPECT_FALSE(running) << seen["jobs"];
  EXPECT_EQ(seen["after"]["statusError"], false) << seen["after"]["status"];
}

}  // namespace
}  // namespace qv::app::window_job_overlay_test
