// Tab's walk through a window's controls in a toolkit context without a window: the order of the
// stops, what is passed by, the ring, Space on the focused control and a click taking the ring down.
#include "ui/toolkit/focus_walk.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "ui/headless_frames.hpp"

namespace qv::ui::focus_walk_test {
namespace {

using testing::BareFrames;

// A row of controls as a dialog draws them: a drag area the walk passes by, a button, an unavailable
// button, a check box, a number field and another button.
struct Row {
  bool checked = false;
  float value = 5;
  std::vector<std::pair<std::string, RectF>> drawn;
  FocusRing ring;
  void draw(FocusWalkKeys keys) {
    drawn.clear();
    focus_walk_begin(keys);
    const auto note = [&](const char* name) { drawn.emplace_back(name, last_item_rect()); };
    begin_tab_pass();
    (void)ImGui::InvisibleButton("area", ImVec2(100, 10));
    end_tab_pass();
    note("area");
    (void)ImGui::Button("first");
    note("first");
    ImGui::BeginDisabled();
    (void)ImGui::Button("unavailable");
    ImGui::EndDisabled();
    note("unavailable");
    (void)ImGui::Checkbox("check", &checked);
    note("check");
    const Response field = numeric_unit_field(value, ValueRange{0, 10}, "", 60, "field");
    drawn.emplace_back("field", field.rect);
    (void)ImGui::Button("last");
    note("last");
    ring = focus_walk_end();
  }
  // The control the ring is round, by the rectangle drawn for it; "" for none.
  std::string ringed() const {
    if (!ring.rect) return "";
    for (const auto& [name, r] : drawn)
      if (r.x0 == ring.rect->x0 && r.y0 == ring.rect->y0 && r.x1 == ring.rect->x1 && r.y1 == ring.rect->y1)
        return name;
    return "?";
  }
};

struct Walk {
  BareFrames h;
  Row row;
  Walk() { frame({}); }
  void frame(FocusWalkKeys keys) {
    h.frame(ImVec2(-50, -50), false, [&] { row.draw(keys); });
  }
  // One step, and the frame in which it lands.
  std::string step(int by) {
    frame({by, false});
    frame({});
    return row.ringed();
  }
};

TEST(FocusWalk, TabVisitsEveryAvailableControlInOrderAndRound) {
  Walk w;
  EXPECT_EQ(w.row.ringed(), "") << "no ring before the first Tab";
  std::vector<std::string> forward;
  for (int i = 0; i < 5; ++i) forward.push_back(w.step(1));
  EXPECT_EQ(forward, (std::vector<std::string>{"first", "check", "field", "last", "first"}));
  std::vector<std::string> back;
  for (int i = 0; i < 3; ++i) back.push_back(w.step(-1));
  EXPECT_EQ(back, (std::vector<std::string>{"last", "field", "check"}));
  // Two steps asked in one frame (a held Tab's repeats) are taken one a frame, and are reported once
  // they land.
  w.frame({2, false});
  EXPECT_TRUE(w.row.ring.moving);
  EXPECT_TRUE(focus_walk_moving());
  w.frame({});
  w.frame({});
  EXPECT_FALSE(focus_walk_moving());
  EXPECT_EQ(w.row.ringed(), "last");
}

TEST(FocusWalk, SpacePressesTheRingedControlAndAClickTakesTheRingDown) {
  Walk w;
  (void)w.step(1);
  EXPECT_EQ(w.step(1), "check");
  w.frame({0, true});
  w.frame({});
  EXPECT_TRUE(w.row.checked) << "Space did not tick the ringed check box";
  w.frame({0, true});
  w.frame({});
  EXPECT_FALSE(w.row.checked) << "Space did not untick it";
  // A click anywhere ends the ring, and Space then presses nothing.
  w.h.click(ImVec2(390, 290), [&] { w.row.draw({}); });
  EXPECT_EQ(w.row.ringed(), "");
  w.frame({0, true});
  w.frame({});
  EXPECT_FALSE(w.row.checked);
}

}  // namespace
}  // namespace qv::ui::focus_walk_test
