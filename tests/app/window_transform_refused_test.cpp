// A free transform whose Return is refused, with real keys and pointer on an Xvfb screen: Ctrl+T, a
// corner dragged, the layer's position locked from the Layers panel, Return. The session stays with the
// corner where the drag left it and the refusal on the status line; once the lock is clicked off, Return
// applies it as one step. Before, the refused Return ended the session and the drag was lost. Once on a
// quick window, once on one whose frames are slower than the hand.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_transform_refused_test {
namespace {

using nlohmann::json;
using test::after_frames;
using test::call;
using test::middle_of;
using test::words_at;

constexpr std::chrono::seconds kPatience{30};

struct Seen {
  json dragged;           // the session after the corner drag
  json refused;           // the session after the refused Return
  std::string status;     // the status line then
  size_t locked_steps = 0, refused_steps = 0;
  json applied;           // the session after the second Return (null once applied)
  json added;             // the steps the second Return added
  json bounds_before, bounds_after;
};

Seen walk(std::chrono::milliseconds frame_pause) {
  Seen seen;
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto run = test::command_runner(c, s);
        // A black square from (50, 50) to (150, 150) on a layer of its own.
        if (!run("file.new", {{"width", 400}, {"height", 300}})) return;
        run("layer.new.layer", {{"name", "A"}});
        run("select.rect", {{"x", 50}, {"y", 50}, {"width", 100}, {"height", 100}});
        run("edit.fill", {{"contents", "black"}});
        run("select.deselect");
        s.expect(call(c, "ui.set", {{"tool", "move"}})["ok"] == true, "ui.set");
        const auto points = s.canvas_points();
        if (!points) return;
        const auto steps = [&] { return s.inspect()["document"]["history"].size(); };
        const auto bounds = [&] { return s.inspect()["document"]["layers"][0]["bounds"]; };
        seen.bounds_before = bounds();

        if (!s.expect(x.run_in_place("key ctrl+t"), "Ctrl+T")) return;
        const json started =
            s.inspect_until([](const json& j) { return !j["transform"].is_null(); }, kPatience)["transform"];
        if (!s.expect(started.is_object(), "Ctrl+T started no session")) return;
        // The bottom-right corner, dragged out by (30, 20) in document pixels.
        const auto from = points->at(150, 150), to = points->at(180, 170);
        std::string words = "mousemove " + words_at(from[0], from[1]) + " mousedown 1 ";
        for (int i = 1; i <= 8; ++i)
          words += "mousemove " + words_at(from[0] + (to[0] - from[0]) * i / 8, from[1] + (to[1] - from[1]) * i / 8) + " ";
        if (!s.expect(x.run_in_place(words + "mouseup 1"), "corner drag")) return;
        seen.dragged = s.inspect_until([&](const json& j) { return j["transform"]["quad"] != started["quad"]; },
                                       kPatience)["transform"];

        const size_t before_lock = steps();
        const json lock = s.widget_rect("qv-layers-lock.position");
        if (!s.expect(lock.is_array(), "no position lock in the Layers panel")) return;
        if (!s.expect(x.run("mousemove " + middle_of(lock) + " click 1"), "lock click")) return;
        seen.locked_steps =
            s.inspect_until([&](const json& j) { return j["document"]["history"].size() > before_lock; }, kPatience)
                ["document"]["history"].size() - before_lock;

        if (!s.expect(x.run_in_place("key Return"), "Return")) return;
        const json refused = s.inspect_until(
            [](const json& j) { return j["status"].get<std::string>().find("locked") != std::string::npos; }, kPatience);
        const json later = after_frames(s);
        seen.refused = later["transform"];
        seen.status = refused["status"].get<std::string>();
        seen.refused_steps = later["document"]["history"].size() - before_lock;

        if (!s.expect(x.run("mousemove " + middle_of(lock) + " click 1"), "unlock click")) return;
        const size_t before_return =
            s.inspect_until([&](const json& j) { return j["document"]["history"].size() > before_lock + 1; }, kPatience)
                ["document"]["history"].size();
        if (!s.expect(x.run_in_place("key Return"), "second Return")) return;
        (void)s.inspect_until([](const json& j) { return j["transform"].is_null(); }, kPatience);
        const json done = after_frames(s);
        seen.applied = done["transform"];
        seen.added = json::array();
        const json& history = done["document"]["history"];
        for (size_t i = before_return; i < history.size(); ++i) seen.added.push_back(history[i]);
        seen.bounds_after = done["document"]["layers"][0]["bounds"];
      },
      frame_pause);
  return seen;
}

void check(const Seen& seen) {
  ASSERT_TRUE(seen.dragged.is_object()) << "the corner drag left no session";
  EXPECT_EQ(seen.locked_steps, 1u) << "the lock is a step of its own, the session left running";
  ASSERT_TRUE(seen.refused.is_object()) << "the refused Return ended the session: " << seen.status;
  EXPECT_EQ(seen.refused["quad"], seen.dragged["quad"]) << "the corner stays where the drag left it";
  EXPECT_EQ(seen.refused["session"], seen.dragged["session"]);
  EXPECT_NE(seen.status.find("locked"), std::string::npos) << seen.status;
  EXPECT_EQ(seen.refused_steps, 1u) << "the refused Return adds no step";
  EXPECT_TRUE(seen.applied.is_null()) << "the second Return applies the session";
  EXPECT_EQ(seen.added, json::array({"Free Transform"})) << "as one step";
  EXPECT_NE(seen.bounds_after, seen.bounds_before) << "the square grew";
}

TEST(WindowTransformRefused, ARefusedReturnKeepsTheSessionAndTheSecondApplies) { check(walk({})); }

TEST(WindowTransformRefused, ARefusedReturnKeepsTheSessionOnASlowWindow) {
  check(walk(std::chrono::milliseconds(120)));
}

}  // namespace
}  // namespace qv::app::window_transform_refused_test
