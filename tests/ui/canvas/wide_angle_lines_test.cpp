// Adaptive Wide Angle's lines on the canvas: a line made by a drag or by two clicks (and none by a drag
// too short), Shift's orientation, a right-click removing the nearest line within reach, the settings
// read from the dialog's fields, and the lines shrunk for a reduced preview.
#include "ui/canvas/wide_angle_lines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "ui/editor_fixture.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui::wide_angle_lines_test {
namespace {

using nlohmann::json;
using P = std::array<float, 2>;

// A 200 × 100 document shown at zoom 2 centred on (100, 50): screen (200, 100) is document (100, 50).
CanvasMapping zoomed() {
  CanvasMapping m;
  // At zoom 2 the document fills this rectangle exactly. A screen point maps back as (100, 50) +
  // (point - (200, 100)) / 2, so (300, 120) is document (150, 60).
  m.rect = {0, 0, 400, 200};
  m.zoom = 2;
  m.center = {100, 50};
  return m;
}

// Plays the dialog's user one frame at a time: frame turns the held state into press and release
// edges, and drag and click are fixed sequences of frames.
struct Lines {
  std::unique_ptr<AppState> s = testing::painted_editor(200, 100, {0, 0, 8, 8});
  WideAngleFrame out;
  CanvasMapping map = zoomed();
  bool down = false;

  Lines() {
    s->dialogs.push_back(OpenDialog{s->next_dialog_id++, DialogKind::Command,
                                    json{{"__command", std::string(kWideAngleCommand)},
                                         {"__filter", true},
                                         {"__preview", false},
                                         {"model", "perspective"}}});
  }
  // Needs an open dialog, since back() on an empty list is undefined. count goes through here too,
  // so neither may be called once the dialogs are cleared.
  json& fields() { return s->dialogs.back().fields; }
  void frame(P at, bool held, bool shift = false, bool right = false) {
    WideAngleInput in;
    // down still holds the last frame's state here, so a press or a release is reported just for
    // the frame in which the button changes. That is why it is updated after the call.
    in.pressed = held && !down;
    in.released = !held && down;
    in.primary_down = held;
    in.secondary_pressed = right;
    in.shift = shift;
    in.pointer = at;
    in.hover = at;
    wide_angle_lines(*s, in, map, out);
    down = held;
  }
  void drag(P a, P b, bool shift = false) {
    frame(a, false);
    frame(a, true);
    frame({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2}, true);
    frame(b, true, shift);
    frame(b, false, shift);
  }
  void click(P at, bool shift = false) {
    frame(at, true, shift);
    frame(at, false, shift);
  }
  // The key is tested first because indexing a non-const json object with a missing key would
  // insert it as null and so change the fields under test.
  size_t count() { return fields().contains("constraints") ? fields()["constraints"].size() : 0; }
};

TEST(WideAngleLines, DragsAndClickPairsMakeLinesInDocumentPixels) {
  Lines l;
  l.drag({100, 100}, {300, 120});
  ASSERT_EQ(l.count(), 1u);
  EXPECT_EQ(l.fields()["constraints"][0],
            (json{{"a", {50.0, 50.0}}, {"b", {150.0, 60.0}}, {"orientation", "free"}}));
  EXPECT_FALSE(l.fields().contains(kWideAngleFromKey));

  l.drag({100, 100}, {104, 100});  // 4 points on screen: no line, the start waits for a second click
  EXPECT_EQ(l.count(), 1u);
  EXPECT_TRUE(l.fields().contains(kWideAngleFromKey));
  EXPECT_FALSE(l.out.shapes.empty()) << "the line being drawn follows the pointer";
  // The waiting start is document (50, 50) and this click is (60, 90): 10 across and 40 down, so
  // Shift makes the line vertical.
  l.click({120, 180}, true);
  ASSERT_EQ(l.count(), 2u);
  EXPECT_EQ(l.fields()["constraints"][1]["orientation"], "vertical") << "Shift: taller than wide";
  EXPECT_EQ(l.fields()["constraints"][1]["b"], (json{60.0, 90.0}));

  l.click({10, 10});
  l.click({300, 20}, true);
  EXPECT_EQ(l.fields()["constraints"][2]["orientation"], "horizontal");
  // The end maps to document (2500, -150), and each coordinate is held to the 200 × 100 image,
  // which gives (200, 0).
  l.drag({100, 100}, {5000, -300});
  EXPECT_EQ(l.fields()["constraints"][3]["b"], (json{200.0, 0.0}))
      << "a line dragged off the image ends at its edge";
  l.frame({50, 50}, true);
  EXPECT_TRUE(l.out.took_pointer) << "a press on the canvas is the lines', never the tool's";
}

TEST(WideAngleLines, ARightClickRemovesTheNearestLineWithinReach) {
  Lines l;
  l.drag({100, 40}, {300, 40});
  l.drag({100, 100}, {300, 100});
  ASSERT_EQ(l.count(), 2u);
  l.frame({200, 88}, false, false, true);  // 12 points from the lower line, 48 from the upper
  EXPECT_EQ(l.count(), 2u);
  // Now 8 points from the lower line, which is within reach, while 12 was not.
  l.frame({200, 92}, false, false, true);
  ASSERT_EQ(l.count(), 1u);
  EXPECT_EQ(l.fields()["constraints"][0]["a"], (json{50.0, 20.0})) << "the upper line stays";
}

TEST(WideAngleLines, SettingsReadAndLinesShrinkForAReducedPreview) {
  const json f = {
      {"model", "fisheye"},
      {"focalLength", 8},
      {"cropFactor", 50},
      {"constraints", json::array({json{{"a", {0, 0}}, {"b", {10, 4}}, {"orientation", "vertical"}},
                                   json{{"a", {0, "x"}}, {"b", {1, 1}}}, json{{"a", {2, 2}}}})}};
  const algo::WideAngle s = wide_angle_fields(f);
  EXPECT_EQ(s.model, algo::WideAngleModel::Fisheye);
  EXPECT_EQ(s.focalLength, 8);
  EXPECT_EQ(s.cropFactor, 10) << "held to the command's range";
  ASSERT_EQ(s.constraints.size(), 1u) << "lines whose points do not read are left out";
  EXPECT_EQ(s.constraints[0].orientation, algo::ConstraintOrientation::Vertical);

  json p = f;
  // Both coordinates are divided by 4, so (10, 4) becomes (2.5, 1); a coordinate that is no number
  // stays as it is.
  scale_wide_angle_constraints(p, 4);
  EXPECT_EQ(p["constraints"][0]["b"], (json{2.5, 1.0}));
  EXPECT_EQ(p["constraints"][1]["a"], (json{0.0, "x"}));
  json same = f;
  scale_wide_angle_constraints(same, 1);
  EXPECT_EQ(same, f) << "full size: unchanged";

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The json library keeps a NaN as a number and turns it into null only when writing text, so the
  // function itself has to put the null in.
  EXPECT_TRUE(constraint_json({nan, 0}, {1, 1}, false)["a"][0].is_null());
}

TEST(WideAngleLines, WithoutTheDialogNothingIsDrawnOrTaken) {
  Lines l;
  l.s->dialogs.clear();
  l.drag({100, 100}, {300, 120});
  EXPECT_FALSE(l.out.active);
  EXPECT_FALSE(l.out.took_pointer);
  EXPECT_TRUE(l.out.shapes.empty());
}

}  // namespace
}  // namespace qv::ui::wide_angle_lines_test
