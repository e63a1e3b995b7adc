// The tools panel's one or two columns by the height the window leaves it, and a floating group's tab
// index held to the group's tabs, its default width, in the rule and in whole frames without a renderer.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "support/ui_fixture.hpp"
#include "ui/dock/edge_bars.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::tool_strip_test {
namespace {

TEST(ToolStripLayout, OneColumnWhileTheHeightHoldsItElseTwo) {
  struct Case {
    bool compact;
    float height, width;
    bool two;
  };
  for (const Case& c : {Case{true, 871, 40, false}, Case{true, 870, 72, true}, Case{true, 5000, 40, false},
                        Case{true, NAN, 72, true}, Case{false, 917, 50, false}, Case{false, 916.5f, 88, true},
                        Case{false, -1, 88, true}}) {
    const ToolStripLayout l = tool_strip_layout(c.compact, c.height);
    EXPECT_EQ(l.width, c.width) << c.compact << " " << c.height;
    EXPECT_EQ(l.two_columns, c.two) << c.compact << " " << c.height;
    // The buttons and margins fill the width exactly, with 2 points between two columns.
    EXPECT_EQ(l.width, 2 * l.margin + (l.two_columns ? 2 * l.button + 2 : l.button)) << c.compact << " " << c.height;
  }
  EXPECT_EQ(tool_strip_layout(true, 900).button, 30);
  EXPECT_EQ(tool_strip_layout(false, 900).button, 36);
}

TEST(ToolStripFrames, TheCanvasStartsRightOfTheStripItsHeightAllows) {
  // The compact window's bars take 92 points of its height: 1000 leaves 908 for the strip, 700 leaves 608.
  testing::HeadlessFrames tall(testing::editor(), 1400, 1000);
  tall.frame();
  EXPECT_EQ(tall.state->canvas_area.left, 40);
  testing::HeadlessFrames short_window(testing::editor(), 1400, 700);
  short_window.frame();
  EXPECT_EQ(short_window.state->canvas_area.left, 72);
}

TEST(FloatingGroups, ATabPastTheRowShowsTheLastAndIsStoredSoAndAHiddenGroupKeepsItsPlace) {
  testing::HeadlessFrames h(testing::editor(), 1400, 900);
  AppState& s = *h.state;
  s.ui.panels.layers = true;
  s.ui.dock_layout.floating[DockGroup::Layers] = {300, 200};
  s.ui.dock_tabs.layers = 7;
  s.ui.panels.color = false;
  s.ui.dock_layout.floating[DockGroup::Color] = {500, 200};
  h.frame();
  h.frame();
  EXPECT_EQ(s.ui.dock_tabs.layers, 2u) << "the Paths tab";
  const ImGuiWindow* w = ImGui::FindWindowByName("###floating-dock-group.layers");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, 320) << "its default width";
  EXPECT_EQ(ImGui::FindWindowByName("###floating-dock-group.color"), nullptr) << "a hidden group draws nothing";
  EXPECT_TRUE(s.ui.dock_layout.floating.contains(DockGroup::Color));
  EXPECT_FALSE(s.ui.panels.color);
}

}  // namespace
}  // namespace qv::ui::tool_strip_test
