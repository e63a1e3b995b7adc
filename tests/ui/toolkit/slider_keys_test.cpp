// The arrow keys on a slider the Tab walk ringed, in a toolkit context without a window: how far a
// frame's presses take the value (the slider's own step, ten with Shift, within the range), which
// control takes them, and Space on the ringed slider leaving the value where it was.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

#include "ui/headless_frames.hpp"
#include "ui/menus/key_input.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/value_entry.hpp"

namespace qv::ui::slider_keys_test {
namespace {

using testing::BareFrames;

TEST(SliderKeys, StepsGoByTheRangesStepToTheNextWholeStepAndStayInTheRange) {
  struct Case {
    float value;
    ValueRange range;
    int steps;
    float want;
  };
  const ValueRange whole{-150, 150}, fine{0, 1};
  const Case cases[] = {
      {0, whole, 1, 1},
      {0, whole, -3, -3},
      {5, whole, 10, 15},        // Shift
      {12.5f, whole, 1, 13},     // between two steps: to the one it heads for
      {12.5f, whole, -1, 12},
      {12.9999f, whole, 1, 14},  // a hair under a step counts as on it
      {145, whole, 10, 150},     // kept within the range at both ends
      {-149, whole, -3, -150},
      {150, whole, 1, 150},
      {0.3f, fine, 1, 0.31f},    // hundredths where the field shows them
      {0.3f, fine, -1, 0.29f},
      {0.5f, fine, -10, 0.4f},
      {0.995f, fine, 1, 1},
      {0.02f, fine, -10, 0},
      {NAN, fine, 1, 0.01f},     // no number: from the end the steps come from
      {NAN, whole, -1, 149},
      {1, ValueRange{1, 16}, 3, 4},  // a count
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(stepped_slider_value(c.value, c.range, c.steps), c.want)
        << c.value << " in " << c.range.min << ".." << c.range.max << " by " << c.steps;
  EXPECT_EQ(stepped_slider_value(7.25f, whole, 0), 7.25f) << "no step moves nothing";
}

TEST(SliderKeys, EveryArrowPressOfAFrameIsAStep) {
  const auto press = [](Key k, bool shift = false, bool ctrl = false, bool repeat = false) {
    KeyEvent e{k, {}, true, repeat};
    e.mods.shift = shift;
    e.mods.ctrl = ctrl;
    return e;
  };
  const KeyEvent right = press(Key::ArrowRight), release{Key::ArrowRight, {}, false, false};
  struct Case {
    const char* what;
    std::vector<KeyEvent> keys;
    int want;
  };
  const Case cases[] = {
      {"three taps in one frame", {right, release, right, release, right, release}, 3},
      {"a held arrow's repeats", {right, press(Key::ArrowRight, false, false, true), press(Key::ArrowRight, false, false, true)}, 3},
      {"Up steps up, Left and Down down", {press(Key::ArrowUp), press(Key::ArrowLeft), press(Key::ArrowDown), press(Key::ArrowDown)}, -2},
      {"Shift steps ten", {press(Key::ArrowRight, true), press(Key::ArrowLeft)}, 9},
      {"Ctrl is another key's", {press(Key::ArrowRight, false, true)}, 0},
      {"a release alone", {release}, 0},
      {"other keys", {press(Key::Tab), press(Key::Space)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(arrow_steps(c.keys), c.want) << c.what;
}

// A row of a dialog: a check box, then a slider row (its number field and its slider), under the walk.
struct Row {
  BareFrames h;
  bool checked = false;
  float value;
  ValueRange range;
  FocusRing ring;
  int changes = 0;  // frames the slider reported a change in
  Row(float v, ValueRange r) : value(v), range(r) { frame({}); }
  void draw(FocusWalkKeys keys) {
    focus_walk_begin(keys);
    (void)ImGui::Checkbox("check", &checked);
    if (labeled_slider_row("Amount", value, range, "", {}, "qv-amount").changed) ++changes;
    ring = focus_walk_end();
  }
  void frame(FocusWalkKeys keys, int arrows = 0, ImVec2 pointer = ImVec2(-50, -50)) {
    take_ring_arrow_steps(arrows);
    h.frame(pointer, false, [&] { draw(keys); });
  }
  // Tabs to the `n`th stop: the check box, the field, the slider.
  void ring_stop(int n) {
    for (int i = 0; i < n; ++i) {
      frame({1, false});
      frame({});
    }
  }
  bool ring_on(const char* salt) const {
    const RectF r = BareFrames::rect(salt);
    return ring.rect && ring.rect->x0 <= r.x0 && ring.rect->x1 >= r.x1 && ring.rect->y0 <= r.y0 && ring.rect->y1 >= r.y1;
  }
};

TEST(SliderKeys, TheRingedSliderTakesTheFramesStepsAndNoOtherControlDoes) {
  Row row(0, ValueRange{-150, 150});
  row.frame({}, 3);
  EXPECT_EQ(row.value, 0) << "no ring: the arrows are no slider's";
  row.ring_stop(2);
  ASSERT_TRUE(row.ring_on("qv-amount-field"));
  row.frame({}, 3);
  row.frame({});
  EXPECT_EQ(row.value, 0) << "the ringed number field is no slider";
  row.ring_stop(1);
  ASSERT_TRUE(row.ring_on("qv-amount"));
  row.frame({}, 3);  // a burst of three in one frame
  EXPECT_EQ(row.value, 3);
  EXPECT_EQ(row.changes, 1);
  row.frame({}, 1);
  row.frame({}, -10);
  EXPECT_EQ(row.value, -6);
  EXPECT_EQ(row.changes, 3) << "each frame's steps are a change of their own";
  // Space presses the ringed slider with the pointer far right of it: the value stays.
  const RectF track = BareFrames::rect("qv-amount");
  row.frame({0, true}, 0, ImVec2(track.x1 + 40, track.y0 - 20));
  row.frame({}, 0, ImVec2(track.x1 + 40, track.y0 - 20));
  row.frame({});
  EXPECT_EQ(row.value, -6) << "Space set the value from the pointer";
  EXPECT_EQ(row.changes, 3);
  row.frame({}, 200);
  EXPECT_EQ(row.value, 150);
  // A click takes the ring down, and the arrows with it.
  row.h.click(ImVec2(390, 290), [&] { row.draw({}); });
  row.frame({}, -1);
  EXPECT_EQ(row.value, 150);
}

TEST(SliderKeys, AFineSliderStepsInHundredths) {
  Row row(0.5f, ValueRange{0, 1});
  row.ring_stop(3);
  ASSERT_TRUE(row.ring_on("qv-amount"));
  row.frame({}, 2);
  EXPECT_FLOAT_EQ(row.value, 0.52f);
  row.frame({}, -100);
  EXPECT_EQ(row.value, 0);
}

}  // namespace
}  // namespace qv::ui::slider_keys_test
