// Raw Develop, Adaptive Wide Angle, Liquify and the Filter Gallery cover the window, and Return is their OK
// as it is every dialog's: before, a Return in the first two did nothing at all. With the Tab ring on Cancel,
// Return cancels instead. A Return that ends the typing in one of their number fields is the OK as well, the
// value typed taken first (before, Liquify and the Filter Gallery took only the value, and a second Return
// was needed). Real keys on Xvfb, on a quick window and on a slowed one where the keys share a frame.
#include <gtest/gtest.h>

#include <algorithm>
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
  const char* field;  // a number field of the window
  bool stroke;        // OK applies only once something was drawn on the window's own canvas
};
constexpr Workspace kWorkspaces[] = {
    {"filter.cameraRaw", "cameraRaw", "shift+Tab shift+Tab", "Raw Develop Filter", "qv-cameraRaw.exposure-field",
     false},
    {"filter.adaptiveWideAngle", "wideAngle", "shift+Tab", "Adaptive Wide Angle", "qv-awa-focal-field", false},
    {"filter.liquify", "liquify", "shift+Tab", "Liquify", "qv-liquify-size-field", true},
    // The gallery's walk starts at its OK, then Cancel.
    {"filter.filterGallery", "filterGallery", "Tab Tab", "Colored Pencil", "qv-gallery-param.paperBrightness-field",
     false},
};

// Per workspace: the steps a plain Return added, those a Return with the ring on Cancel added, and those a
// Return added that ended the typing in a field.
json returns_in_workspaces(std::chrono::milliseconds frame_pause) {
  json seen = json::object();
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        if (!s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true, "new"))
          return;
        (void)test::execute_command(c, "edit.fill", {{"contents", "color"}, {"color", "#606060"}});
        (void)after_frames(s);
        for (const Workspace& w : kWorkspaces) {
          // The keys, once the window is open (after a stroke on its canvas, and a click into its field
          // when `typed` is: the typing and the keys then share a slow window's frame).
          const auto steps_after = [&](const std::string& keys, const std::string& typed = {}) {
            const size_t before = s.inspect()["document"]["history"].size();
            (void)test::call(c, "ui.menu.invoke", {{"command", w.command}});
            const json open = s.inspect_until_frames(
                [&](const json& j) { return j["modal"] == w.modal && j["widgets"].contains(w.field); }, 60);
            if (!s.expect(open["modal"] == w.modal, std::string(w.command) + " did not open")) return json();
            if (w.stroke) {
              (void)test::stroke_from_middle(x, open["widgets"]["qv-liquify-canvas"]);
              (void)s.inspect_until_frames(
                  [](const json& j) { return j["distort"]["liquify"].value("strokes", 0) > 0; }, 60);
            }
            if (!typed.empty()) {
              (void)x.run_in_place("mousemove " + test::middle_of(open["widgets"][w.field]) + " click 1");
              (void)after_frames(s);
              (void)x.run_in_place("key --delay 0 ctrl+a type --delay 0 " + typed);
            }
            (void)x.run_in_place("key --delay 0 " + keys);
            // OK develops the whole layer as a job: the step lands once it ends.
            // The list keeps the jobs that ended, so the wait is for none still to run.
            const json closed = s.inspect_until_frames(
                [](const json& j) {
                  const json jobs = j["jobs"].value("jobs", json::array());
                  return j["modal"].is_null() && std::none_of(jobs.begin(), jobs.end(), [](const json& job) {
                           return job.value("state", "") == "running" || job.value("state", "") == "queued";
                         });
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
          seen[w.modal]["fieldReturn"] = steps_after("Return", "3");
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
    EXPECT_EQ(seen[w.modal]["fieldReturn"], json::array({w.step}))
        << w.modal << ": a Return that ended the typing in a field was not the window's OK";
  }
}

TEST(WindowWorkspaceReturn, ReturnAppliesAndARingedCancelTakesItOnAQuickWindow) { expect_return_is_ok({}); }

TEST(WindowWorkspaceReturn, ReturnAppliesAndARingedCancelTakesItOnASlowWindow) {
  expect_return_is_ok(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace qv::app::window_workspace_return_test
