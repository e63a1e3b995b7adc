// Ctrl+Z pressed with the real keys while the real pointer still holds a drag, on an Xvfb screen, on a
// quick window and on one whose frames are slower than the hand: the undo waits for the release, the
// drag becomes its own step and the undo takes it back, so the document is as it was before the press.
// Before, the undo took back the step under the drag (the new Hue/Saturation layer went with its
// Properties slider still held, a Brush stroke landed on the layer below the one the undo removed).
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/xvfb_walk.hpp"

namespace qv::app::window_drag_undo_test {
namespace {

using nlohmann::json;
using test::call;

std::string at(const std::array<double, 2>& p) { return test::words_at(p[0], p[1]); }

// Pressed at `from`, moved twice towards `to`, Ctrl+Z with the button down, moved on to `to`, let go;
// `gap` between the steps up to the Ctrl+Z, `held` after it.
std::string drag_with_undo(const std::array<double, 2>& from, const std::array<double, 2>& to, const std::string& gap,
                           const std::string& held) {
  const auto part = [&](double f) {
    return std::array<double, 2>{from[0] + (to[0] - from[0]) * f, from[1] + (to[1] - from[1]) * f};
  };
  return "mousemove " + at(from) + " mousedown 1 " + gap + " mousemove " + at(part(0.3)) + " " + gap +
         " mousemove " + at(part(0.6)) + " " + gap + " key ctrl+z " + held + " mousemove " + at(to) + " " +
         held + " mouseup 1";
}

std::array<double, 2> middle(const json& r) {
  return {(r[0].get<double>() + r[2].get<double>()) / 2, (r[1].get<double>() + r[3].get<double>()) / 2};
}

struct Seen {
  json history, layers;
};

// Each drag on a document of its own, the table's rows one after another on one window. On the slow
// window the press, the moves and the Ctrl+Z come in one of its frames, and the release well after.
std::map<std::string, Seen> walk(std::chrono::milliseconds frame_pause) {
  std::map<std::string, Seen> seen;
  const bool slow = frame_pause.count() > 0;
  const std::string gap = slow ? "" : "sleep 0.05", held = slow ? "sleep 0.8" : "sleep 0.05";
  test::walk_on_xvfb(
      [&](test::ControlClient& c, test::WindowSession& s, const test::XKeys& x) {
        const auto fresh = [&](bool paint_layer) {
          bool ok = s.expect(test::execute_command(c, "file.new", {{"width", 200}, {"height", 150}})["ok"] == true,
                             "file.new");
          if (paint_layer)
            ok = s.expect(test::execute_command(c, "layer.new.layer", {{"name", "Paint"}})["ok"] == true, "layer") && ok;
          (void)test::settled(c);
          return ok;
        };
        // Waits for the history the rule gives; what is there after the wait either way.
        const auto record = [&](const std::string& row, const json& expected) {
          const json j = s.inspect_until([&](const json& i) { return i["document"]["history"] == expected; },
                                         std::chrono::seconds(10));
          json layers = json::array();
          for (const json& l : j["document"]["layers"]) layers.push_back({l["name"], l["opacity"]});
          seen[row] = {j["document"]["history"], layers};
        };

        // The Saturation slider of a new Hue/Saturation layer in Properties.
        if (!fresh(false)) return;
        s.expect(call(c, "ui.menu.invoke", {{"command", "layer.newAdjustmentLayer.hueSaturation"}})["ok"] == true,
                 "hue/saturation layer");
        const json w = s.inspect_until([](const json& i) {
          for (const auto& [name, r] : i["widgets"].items())
            if (name.starts_with("qv-adj-") && name.ends_with("-saturation")) return true;
          return false;
        })["widgets"];
        std::string slider;
        for (const auto& [name, r] : w.items())
          if (name.starts_with("qv-adj-") && name.ends_with("-saturation")) slider = name;
        if (!s.expect(!slider.empty(), "no Saturation slider")) return;
        const std::array<double, 2> knob = middle(w[slider]);
        if (!s.expect(x.run(drag_with_undo(knob, {knob[0] + 60, knob[1]}, gap, held)), "xdotool slider")) return;
        record("slider", json::array({"Open", "New Hue/Saturation Layer"}));

        // The Layers panel's opacity field scrubbed to the left.
        if (!fresh(true)) return;
        const json field = s.widget_rect("qv-layers-opacity");
        if (!s.expect(!field.is_null(), "no opacity field")) return;
        const std::array<double, 2> grip = middle(field);
        if (!s.expect(x.run(drag_with_undo(grip, {grip[0] - 60, grip[1]}, gap, held)), "xdotool scrub")) return;
        record("opacity", json::array({"Open", "New Layer"}));

        // A Brush stroke on the canvas.
        if (!fresh(true)) return;
        s.expect(call(c, "ui.set", {{"tool", "Brush"}})["ok"] == true, "Brush");
        const std::optional<test::WindowSession::CanvasPoints> points = s.canvas_points();
        if (!points) return;
        if (!s.expect(x.run(drag_with_undo(points->at(40, 75), points->at(160, 75), gap, held)), "xdotool stroke")) return;
        record("stroke", json::array({"Open", "New Layer"}));
      },
      frame_pause);
  return seen;
}

void expect_rule(const std::map<std::string, Seen>& seen) {
  const json opaque_paint = json::array({json::array({"Paint", 1.0}), json::array({"Background", 1.0})});
  const std::map<std::string, json> layers = {
      {"slider", json::array({json::array({"Hue/Saturation 1", 1.0}), json::array({"Background", 1.0})})},
      {"opacity", opaque_paint},
      {"stroke", opaque_paint},
  };
  for (const auto& [row, expected] : layers) {
    const auto it = seen.find(row);
    if (it == seen.end()) {
      ADD_FAILURE() << row << ": not reached";
      continue;
    }
    EXPECT_EQ(it->second.layers, expected) << row << " history " << it->second.history;
  }
  EXPECT_EQ(seen.count("slider") ? seen.at("slider").history : json(), json::array({"Open", "New Hue/Saturation Layer"}));
  for (const char* row : {"opacity", "stroke"})
    EXPECT_EQ(seen.count(row) ? seen.at(row).history : json(), json::array({"Open", "New Layer"})) << row;
}

TEST(WindowDragUndo, AnUndoPressedMidDragWaitsForTheReleaseAndTakesTheDragBack) {
  const std::map<std::string, Seen> seen = walk({});
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  expect_rule(seen);
}

TEST(WindowDragUndo, OnASlowWindowTheUndoStillWaitsForTheRelease) {
  const std::map<std::string, Seen> seen = walk(std::chrono::milliseconds(300));
  if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return;
  expect_rule(seen);
}

}  // namespace
}  // namespace qv::app::window_drag_undo_test
