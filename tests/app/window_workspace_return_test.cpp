// Raw Develop and Adaptive Wide Angle cover the window, and Return is their OK as it is every dialog's:
// before, a Return there did nothing at all. With the Tab ring on Cancel, Return cancels instead. Real
// keys on Xvfb, on a quick window and on a slowed one where the keys share a frame.
#include <gtest/gtest.h>

#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_workspace_return_test {
namespace {

using nlohmann::json;
using test::after_frames;

struct Workspace {
  const char* command;
  const char* modal;
  const char* keys_to_cancel;  // Shift+Tab from no ring goes round to the window's last controls
  const char* step;
};
constexpr Workspace kWorkspaces[] = {
    {"filter.cameraRaw", "cameraRaw", "shift+Tab shift+Tab", "Raw Develop Filter"},
    {"filter.adaptiveWideAngle", "wideAngle", "shift+Tab", "Adaptive Wide Angle"},
};

// Per workspace: the steps a plain Return added and the steps a Return with the ring on Cancel added.
json returns_in_workspaces(std::chrono::milliseconds frame_pause) {
  json seen = json::object();
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
          return;
        (void)test::execute_command(c, "edit.fill", {{"contents", "color"}, {"color", "#606060"}});
        (void)after_frames(s);
        for (const Workspace& w : kWorkspaces) {
          const auto steps_after = [&](const std::string& keys) {
            const size_t before = s.inspect()["document"]["history"].size();
            (void)test::call(c, "ui.menu.invoke", {{"command", w.command}});
            const json open = s.inspect_until_frames([&](const json& j) { return j["modal"] == w.modal; }, 60);
            if (!s.expect(open["modal"] == w.modal, std::string(w.command) + " did not open")) return json();
            (void)x.run_in_place("key --delay 0 " + keys);
            // OK develops the whole layer as a job: the step lands once it ends.
            const json closed = s.inspect_until_frames(
                [](const json& j) {
                  const json& jobs = j["jobs"].contains("running") ? j["jobs"]["running"] : j["jobs"]["jobs"];
                  return j["modal"].is_null() && (!jobs.is_array() || jobs.empty());
                },
                60);
            if (!closed["modal"].is_null()) {
              (void)x.run("key --delay 0 Escape");
              (void)s.inspect_until_frames([](const json& j) { return j["modal"].is_null(); }, 60);
              return json("left open");
            }
            const json& history = closed["document"]["history"];
            json added = json::array();
            for (size_t i = before; i < history.size(); ++i) added.push_back(history[i]);
            return added;
          };
          seen[w.modal]["return"] = steps_after("Return");
          seen[w.modal]["cancelRinged"] = steps_after(std::string(w.keys_to_cancel) + " Return");
        }
      },
      frame_pause);
  return seen;
}

void expect_return_is_ok(std::chrono::milliseconds frame_pause) {
  const json seen = returns_in_workspaces(frame_pause);
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  for (const Workspace& w : kWorkspaces) {
    EXPECT_EQ(seen[w.modal]["return"], json::array({w.step})) << w.modal << ": Return is not the window's OK";
    EXPECT_EQ(seen[w.modal]["cancelRinged"], json::array()) << w.modal << ": the ringed Cancel did not take Return";
  }
}

TEST(WindowWorkspaceReturn, ReturnAppliesAndARingedCancelTakesItOnAQuickWindow) { expect_return_is_ok({}); }

TEST(WindowWorkspaceReturn, ReturnAppliesAndARingedCancelTakesItOnASlowWindow) {
  expect_return_is_ok(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace qv::app::window_workspace_return_test
