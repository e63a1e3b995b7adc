// Another tool chosen while a canvas session holds the canvas, with real keys and pointer on an Xvfb
// screen: a tool letter or a click on the toolbox under a free transform, a warp, a Perspective Warp, a
// Puppet Warp or the Crop tool's box applies the session as its one step, and only then is the new tool
// the active one. Before, the letter and the click switched the tool under the session: its overlay and
// handles stayed, the new tool's gestures went to the canvas beneath, and the edit waited for a Return
// the person no longer knew to give (a crop box left behind was cropped by the next Return under any
// tool). Once on a quick window, once on one whose frames are slower than the hand, where the letter or
// the click comes in one poll with the pointer's move.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_session_tools_test {
namespace {

using nlohmann::json;
using test::after_frames;
using test::call;
using test::middle_of;

enum class Session { FreeTransform, Warp, PerspectiveWarp, PuppetWarp, Crop };

struct Case {
  const char* what;
  Session session;
  bool toolbox;  // a click on the Brush's slot rather than the letter B
};

constexpr Case kCases[] = {
    {"Free Transform, B", Session::FreeTransform, false},
    {"Free Transform, toolbox", Session::FreeTransform, true},
    {"Warp, B", Session::Warp, false},
    {"Warp, toolbox", Session::Warp, true},
    {"Perspective Warp, B", Session::PerspectiveWarp, false},
    {"Perspective Warp, toolbox", Session::PerspectiveWarp, true},
    {"Puppet Warp, B", Session::PuppetWarp, false},
    {"Puppet Warp, toolbox", Session::PuppetWarp, true},
    {"Crop box, B", Session::Crop, false},
    {"Crop box, toolbox", Session::Crop, true},
};

json pointer_drag(double x0, double y0, double x1, double y1) {
  return json::array({{{"kind", "down"}, {"x", x0}, {"y", y0}},
                      {{"kind", "move"}, {"x", (x0 + x1) / 2}, {"y", (y0 + y1) / 2}},
                      {{"kind", "move"}, {"x", x1}, {"y", y1}},
                      {{"kind", "up"}, {"x", x1}, {"y", y1}}});
}

// Whether the session of `k` still holds the canvas in the inspection `j`; the crop box is not reported,
// so it reads from the document, which the crop makes 200 pixels wide.
bool session_live(const json& j, Session k) {
  switch (k) {
    case Session::FreeTransform:
    case Session::Warp: return !j["transform"].is_null();
    case Session::PerspectiveWarp: return !j["distort"]["perspective"].is_null();
    case Session::PuppetWarp: return !j["distort"]["puppet"].is_null();
    case Session::Crop: return j["document"]["width"] != 200;
  }
  return false;
}

struct Outcome {
  json tool, history_added, live;
};

std::vector<Outcome> walk_cases(std::chrono::milliseconds frame_pause) {
  std::vector<Outcome> out;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto run = test::command_runner(c, s);
        const auto invoke = [&](const std::string& id, json params = json::object()) {
          return s.expect(call(c, "ui.menu.invoke", {{"command", id}, {"params", std::move(params)}})["ok"] == true,
                          id);
        };
        const auto pointer = [&](json events) {
          return s.expect(call(c, "ui.pointer", {{"events", std::move(events)}})["ok"] == true, "ui.pointer");
        };
        for (const Case& k : kCases) {
          // A fresh document each time, its layer a black square from (50, 50) to (150, 150).
          if (!run("file.new", {{"width", 400}, {"height", 300}})) return;
          run("layer.new.layer", {{"name", "A"}});
          run("select.rect", {{"x", 50}, {"y", 50}, {"width", 100}, {"height", 100}});
          run("edit.fill", {{"contents", "black"}});
          run("select.deselect");
          const bool crop = k.session == Session::Crop;
          s.expect(call(c, "ui.set", {{"tool", crop ? "crop" : "move"}})["ok"] == true, "ui.set");
          (void)after_frames(s);
          switch (k.session) {
            case Session::FreeTransform:
              invoke("edit.freeTransform");
              pointer(pointer_drag(150, 150, 180, 170));  // the bottom-right corner
              break;
            case Session::Warp: {
              invoke("edit.transform.warp");
              const json p = after_frames(s)["transform"]["warp"]["mesh"]["points"][0];
              if (s.expect(p.is_array(), "no warp mesh"))
                pointer(pointer_drag(p[0].get<double>(), p[1].get<double>(), p[0].get<double>() + 20,
                                     p[1].get<double>() + 10));
              break;
            }
            case Session::PerspectiveWarp: {
              invoke("edit.perspectiveWarp");
              const json quad = {{50, 50}, {150, 50}, {150, 150}, {50, 150}};
              const json moved = {{30, 40}, {150, 50}, {150, 150}, {50, 150}};
              invoke("edit.perspectiveWarp", {{"ui", {{"planes", {{{"src", quad}, {"dst", moved}}}}, {"mode", "warp"}}}});
              break;
            }
            case Session::PuppetWarp:
              invoke("edit.puppetWarp");
              pointer(pointer_drag(60, 60, 60, 60));      // a pin that stays
              pointer(pointer_drag(140, 140, 170, 150));  // one dragged
              break;
            case Session::Crop:
              pointer(pointer_drag(20, 20, 220, 170));
              break;
          }
          const json before = after_frames(s);
          if (!s.expect(k.session == Session::Crop || session_live(before, k.session), std::string(k.what) + ": no session"))
            continue;
          const size_t steps = before["document"]["history"].size();
          if (k.toolbox) {
            const json slot = s.widget_rect("qv-tool-slot.Brush");
            if (slot.is_null()) return;
            (void)x.run("mousemove " + middle_of(slot) + " click 1");
          } else {
            (void)x.run("key b");
          }
          const json j = after_frames(s);
          const json& history = j["document"]["history"];
          json added = json::array();
          for (size_t i = steps; i < history.size(); ++i) added.push_back(history[i]);
          out.push_back({j["tool"], added, session_live(j, k.session)});
        }
      },
      frame_pause);
  return out;
}

void check(const std::vector<Outcome>& outcomes) {
  ASSERT_EQ(outcomes.size(), std::size(kCases));
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const Case& k = kCases[i];
    const Outcome& o = outcomes[i];
    const char* step = k.session == Session::FreeTransform     ? "Free Transform"
                       : k.session == Session::Warp            ? "Warp"
                       : k.session == Session::PerspectiveWarp ? "Perspective Warp"
                       : k.session == Session::PuppetWarp      ? "Puppet Warp"
                                                               : "Crop";
    EXPECT_EQ(o.tool, "Brush") << k.what;
    EXPECT_EQ(o.live, false) << k.what << ": the session still holds the canvas under the new tool";
    EXPECT_EQ(o.history_added, json::array({step})) << k.what << ": the session is applied as its one step";
  }
}

TEST(WindowSessionTools, AToolChosenUnderACanvasSessionAppliesItFirst) {
  const std::vector<Outcome> outcomes = walk_cases({});
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  check(outcomes);
}

TEST(WindowSessionTools, AToolChosenUnderACanvasSessionAppliesItFirstOnASlowWindow) {
  const std::vector<Outcome> outcomes = walk_cases(std::chrono::milliseconds(80));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  check(outcomes);
}

}  // namespace
}  // namespace qv::app::window_session_tools_test
