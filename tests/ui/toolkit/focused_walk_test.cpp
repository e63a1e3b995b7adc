// The walk of a window that holds the keys only while one of its controls has the focus (a dock
// panel): two such windows side by side in one screen, each with two sliders, and room around them for a
// click elsewhere (the canvas). Tab walks only the window clicked into, round within it, the arrows step
// its ringed slider alone; a click on a button, a click elsewhere or Escape's hand-back leaves the keys
// to the window.
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <string>

#include "ui/headless_frames.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/value_entry.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::focused_walk_test {
namespace {

using testing::BareFrames;

struct Panels {
  BareFrames h;
  std::array<float, 4> values{10, 20, 30, 40};  // a1, a2, b1, b2
  std::array<bool, 2> walked{};
  int presses = 0;  // of panel B's button
  static constexpr const char* kSalts[] = {"qv-a1", "qv-a2", "qv-b1", "qv-b2"};
  Panels() { frame({}); }
  void draw(FocusWalkKeys keys) {
    for (int p = 0; p < 2; ++p) {
      ImGui::SetCursorScreenPos(ImVec2(10, 10 + 90.0f * static_cast<float>(p)));
      if (ImGui::BeginChild(p == 0 ? "panel-a" : "panel-b", ImVec2(300, 80))) {
        const FocusedWalk walk(keys);
        walked[static_cast<size_t>(p)] = walk.walks();
        for (int i = 0; i < 2; ++i) {
          const size_t at = static_cast<size_t>(2 * p + i);
          const Response r = value_slider(values[at], ValueRange{0, 100}, {}, kSalts[at]);
          note_widget_rect(kSalts[at], r.rect);
        }
        if (p == 1 && ImGui::Button("Reset")) ++presses;
        if (p == 1) note_last_item_rect("qv-b-button");
      }
      ImGui::EndChild();
    }
  }
  void frame(FocusWalkKeys keys, int arrows = 0) {
    take_ring_arrow_steps(arrows);
    h.frame(ImVec2(-50, -50), false, [&] { draw(keys); });
  }
  void tab(int step) {
    frame({step, false});
    frame({});
  }
  void click(const char* salt) {
    h.click(BareFrames::middle(BareFrames::rect(salt)), [&] { draw({}); });
  }
};

TEST(FocusedWalk, TabWalksOnlyThePanelClickedIntoAndItsArrowsStepTheRingedSlider) {
  Panels p;
  p.tab(1);
  EXPECT_FALSE(p.walked[0] || p.walked[1]) << "no control has the focus: no panel walks";
  EXPECT_EQ(focused_window_keys(), FocusedWindowKeys{});
  p.click("qv-a1");
  EXPECT_EQ(focused_window_keys(), (FocusedWindowKeys{true, false})) << "clicked into, no ring yet";
  const float a1 = p.values[0];
  p.frame({}, 3);
  EXPECT_EQ(p.values[0], a1) << "the arrows stepped a slider no Tab ringed";

  p.tab(1);
  EXPECT_TRUE(p.walked[0]);
  EXPECT_FALSE(p.walked[1]) << "the other panel walked too";
  EXPECT_EQ(focused_window_keys(), (FocusedWindowKeys{true, true}));
  p.frame({}, 2);
  EXPECT_EQ(p.values, (std::array<float, 4>{a1, 22, 30, 40})) << "the second slider takes the two steps alone";
  // Past the panel's last control the walk goes round to its first, not on into the next panel.
  p.tab(1);
  p.frame({}, -1);
  EXPECT_EQ(p.values, (std::array<float, 4>{a1 - 1, 22, 30, 40}));
  p.tab(-1);
  p.frame({}, 10);
  EXPECT_EQ(p.values, (std::array<float, 4>{a1 - 1, 32, 30, 40})) << "Shift+Tab goes back round";

  // Escape's hand-back: the keys are the window's, the arrows no slider's.
  give_keys_to_window();
  EXPECT_EQ(focused_window_keys(), FocusedWindowKeys{});
  p.frame({}, 1);
  p.tab(1);
  p.frame({}, 1);
  EXPECT_EQ(p.values, (std::array<float, 4>{a1 - 1, 32, 30, 40}));
  EXPECT_FALSE(p.walked[0] || p.walked[1]);

  // A button clicked leaves the keys to the window: only a field or a slider takes them by a click.
  p.click("qv-b-button");
  ASSERT_EQ(p.presses, 1);
  EXPECT_EQ(focused_window_keys(), FocusedWindowKeys{});
  p.tab(1);
  EXPECT_FALSE(p.walked[1]);

  // A click elsewhere (the canvas) takes the focus and the ring away as well.
  p.click("qv-b2");
  const float b2 = p.values[3];
  p.tab(-1);
  EXPECT_TRUE(p.walked[1]);
  EXPECT_EQ(focused_window_keys(), (FocusedWindowKeys{true, true}));
  p.h.click(ImVec2(380, 280), [&] { p.draw({}); });
  EXPECT_EQ(focused_window_keys(), FocusedWindowKeys{});
  p.frame({}, 1);
  EXPECT_EQ(p.values, (std::array<float, 4>{a1 - 1, 32, 30, b2}));
}

}  // namespace
}  // namespace qv::ui::focused_walk_test
