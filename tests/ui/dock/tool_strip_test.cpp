// The tools panel's one or two columns by the height the window leaves it, and a floating group's tab
// index held to the group's tabs, its default width, in the rule and in whole frames without a renderer.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/ui_fixture.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/dock/edge_bars.hpp"
#include "ui/dock/panels.hpp"
#include "ui/headless_frames.hpp"
#include "ui/state/tool_table.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui::tool_strip_test {
namespace {

TEST(ToolStripLayout, OneColumnWhileTheHeightHoldsItElseTwo) {
  struct Case {
    bool compact;
    float height, width;
    bool two;
  };
  for (const Case& c : {Case{true, 871, 40, false}, Case{true, 870, 72, true}, Case{true, 5000, 40, false},
                        Case{true, NAN, 72, true}, Case{false, 985, 50, false}, Case{false, 984.5f, 88, true},
                        Case{false, -1, 88, true}}) {
    const ToolStripLayout l = tool_strip_layout(c.compact, c.height);
    EXPECT_EQ(l.width, c.width) << c.compact << " " << c.height;
    EXPECT_EQ(l.two_columns, c.two) << c.compact << " " << c.height;
    // The buttons and margins fill the width exactly, with 2 points between two columns.
    EXPECT_EQ(l.width, 2 * l.margin + (l.two_columns ? 2 * l.button + 2 : l.button))
        << c.compact << " " << c.height;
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

// The options bar is framed by a separator rule along its top and its bottom edge, each across the
// whole window.
TEST(OptionsBarFrame, ARuleAlongEachLongEdge) {
  testing::HeadlessFrames h(testing::editor(), 1400, 900);
  h.frame();
  const ImGuiWindow* bar = ImGui::FindWindowByName("###optionsBar");
  ASSERT_NE(bar, nullptr);
  const ImU32 rule = toolkit_colour(theme_palette().separator);
  // The span across of the rule's vertices within two points of the height y (a thin line is a
  // textured quad a little taller than the line).
  const auto rule_span = [&](float y) {
    float left = 1e9f, right = -1e9f;
    for (const ImDrawVert& v : bar->DrawList->VtxBuffer)
      if (v.col == rule && std::fabs(v.pos.y - y) <= 2.0f) {
        left = std::min(left, v.pos.x);
        right = std::max(right, v.pos.x);
      }
    return right - left;
  };
  EXPECT_GE(rule_span(bar->Pos.y + 0.5f), 1399.0f) << "the top edge";
  EXPECT_GE(rule_span(bar->Pos.y + bar->Size.y - 0.5f), 1399.0f) << "the bottom edge";
  EXPECT_LT(rule_span(bar->Pos.y + bar->Size.y / 2), 0.0f) << "and none across its middle";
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
  EXPECT_EQ(ImGui::FindWindowByName("###floating-dock-group.color"), nullptr)
      << "a hidden group draws nothing";
  EXPECT_TRUE(s.ui.dock_layout.floating.contains(DockGroup::Color));
  EXPECT_FALSE(s.ui.panels.color);
}

TEST(ToolSlots, TwentySlotsHoldEveryToolOnceInFlyoutOrder) {
  const auto& slots = tool_button_groups();
  ASSERT_EQ(slots.size(), 20u);
  std::vector<int> seen(kToolCount, 0);
  for (const auto& slot : slots)
    for (uint8_t t : slot) ++seen.at(t);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(kToolCount))
      << "each tool in one slot";
  // The orders that are not the tools' own: the Object Selection tool leads, the slice tools follow Crop.
  const auto at = [](Tool t) { return static_cast<uint8_t>(t); };
  EXPECT_EQ(slots[3],
            (std::vector<uint8_t>{at(Tool::ObjectSelection), at(Tool::QuickSelection), at(Tool::MagicWand)}));
  EXPECT_EQ(slots[4], (std::vector<uint8_t>{at(Tool::Crop), at(Tool::Slice), at(Tool::SliceSelect)}));
  EXPECT_EQ(slots[12], (std::vector<uint8_t>{at(Tool::Blur), at(Tool::Sharpen), at(Tool::Smudge)}));
  EXPECT_EQ(slots[17].size(), 6u);
  EXPECT_EQ(slots[19], std::vector<uint8_t>{at(Tool::Zoom)});
}

TEST(ToolSlots, TheShownToolAndTheTooltip) {
  const std::vector<uint8_t> lassos{3, 4, 5};
  struct Case {
    uint8_t current;
    std::optional<uint8_t> remembered;
    uint8_t shown;
  };
  for (const Case& c : {Case{5, 4, 5},   // the current tool wins
                        Case{12, 4, 4},  // else the remembered one
                        Case{12, 7, 3},  // a remembered tool of another slot counts for nothing
                        Case{12, std::nullopt, 3}})
    EXPECT_EQ(tool_slot_shown(lassos, c.current, c.remembered), c.shown) << int(c.current);
  std::string tip;
  EXPECT_EQ(tool_slot_tooltip(static_cast<uint8_t>(Tool::PolygonLasso), tip), "Polygonal Lasso Tool  (L)");
  for (Tool t : {Tool::Blur, Tool::Sharpen, Tool::Smudge})
    EXPECT_EQ(tool_slot_tooltip(static_cast<uint8_t>(t), tip), tool_label(t)) << "no letter, no parentheses";
}

// The lasso slot remembers the Polygonal Lasso after the Brush is picked, and a plain click brings it
// back; holding the press opens the slot's flyout, where a row picks its tool.
TEST(ToolSlots, ASlotRemembersItsLastToolAndAHeldPressOpensItsFlyout) {
  testing::HeadlessFrames h(testing::editor(), 1400, 1000);
  AppState& s = *h.state;
  s.ui.active_tool = static_cast<uint8_t>(Tool::PolygonLasso);
  h.frame();
  s.ui.active_tool = static_cast<uint8_t>(Tool::Brush);
  h.frame();
  const auto rect = [&](const std::string& id) {
    auto it = s.widget_rects.find(id);
    return it == s.widget_rects.end() ? std::optional<CanvasRect>() : std::optional<CanvasRect>(it->second);
  };
  const std::optional<CanvasRect> slot = rect("qv-tool-slot.Lasso");
  ASSERT_TRUE(slot);
  h.click(*slot);
  EXPECT_EQ(s.ui.active_tool, static_cast<uint8_t>(Tool::PolygonLasso));

  const std::optional<CanvasRect> marquees = rect("qv-tool-slot.RectMarquee");
  ASSERT_TRUE(marquees);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2((marquees->left + marquees->right) / 2, (marquees->top + marquees->bottom) / 2);
  h.frame();
  io.MouseDown[0] = true;
  for (int i = 0; i < 10; ++i) h.frame();  // a sixth of a second: still a press
  EXPECT_FALSE(rect("qv-tool-flyout:EllipseMarquee"));
  for (int i = 0; i < 20; ++i) h.frame();
  io.MouseDown[0] = false;
  h.frame();
  h.frame();
  const std::optional<CanvasRect> row = rect("qv-tool-flyout:EllipseMarquee");
  ASSERT_TRUE(row) << "held past 0.35 s, the flyout shows";
  EXPECT_EQ(s.ui.active_tool, static_cast<uint8_t>(Tool::PolygonLasso))
      << "the release after a hold picks nothing";
  h.click(*row);
  EXPECT_EQ(s.ui.active_tool, static_cast<uint8_t>(Tool::EllipseMarquee));

  // A secondary click opens the flyout again; Escape closes it and picks nothing.
  io.MousePos = ImVec2((marquees->left + marquees->right) / 2, (marquees->top + marquees->bottom) / 2);
  h.frame();
  io.MouseDown[1] = true;
  h.frame();
  io.MouseDown[1] = false;
  h.frame();
  h.frame();
  ASSERT_TRUE(rect("qv-tool-flyout:RectMarquee"));
  // A click on the slot's own button picks its tool and leaves the flyout open.
  h.click(*marquees);
  h.frame();
  EXPECT_TRUE(rect("qv-tool-flyout:RectMarquee")) << "still open";
  EXPECT_EQ(s.ui.active_tool, static_cast<uint8_t>(Tool::EllipseMarquee));
  h.key(kKeyEscape);
  h.frame();
  h.frame();
  EXPECT_FALSE(rect("qv-tool-flyout:RectMarquee"));
  EXPECT_EQ(s.ui.active_tool, static_cast<uint8_t>(Tool::EllipseMarquee));
}

// Each strip button shows, collapses, expands or hides its group, and is drawn selected while the
// group is open; the pro themes narrow the strip and move it inside the dock.
TEST(PanelStrip, ButtonsToggleTheirGroupsAndTheThemeSetsTheStripsWidthAndSide) {
  testing::HeadlessFrames h(testing::editor(), 1400, 1000);
  AppState& s = *h.state;
  ASSERT_EQ(panel_strip_buttons().size(), 5u);
  EXPECT_EQ(panel_strip_buttons()[2].tooltip, "Color & Swatches");
  s.ui.theme = kThemeStudio;
  s.ui.panels.layers = false;
  s.ui.panels.history = true;
  s.ui.panels.navigator = true;
  s.ui.dock_layout.floating[DockGroup::Navigator] = {300.0f, 200.0f};
  std::erase(s.ui.dock_layout.collapsed, DockGroup::History);
  h.frame();
  h.frame();
  const auto press = [&](const char* group) {
    auto it = s.widget_rects.find(std::string("qv-panel-strip.") + group);
    ASSERT_NE(it, s.widget_rects.end()) << group;
    h.click(it->second);
  };
  EXPECT_EQ(s.dock_frame.strip.right - s.dock_frame.strip.left, 44);
  EXPECT_EQ(s.dock_frame.strip.right, 1400) << "the strip at the window's edge";
  press("layers");
  EXPECT_TRUE(dock_group_open(s.ui.panels, s.ui.dock_layout, DockGroup::Layers)) << "shown, expanded";
  press("history");
  EXPECT_TRUE(s.ui.panels.history) << "still shown";
  EXPECT_FALSE(dock_group_open(s.ui.panels, s.ui.dock_layout, DockGroup::History)) << "collapsed";
  press("history");
  EXPECT_TRUE(dock_group_open(s.ui.panels, s.ui.dock_layout, DockGroup::History));
  press("navigator");
  EXPECT_FALSE(s.ui.panels.navigator) << "a floating group hides";

  s.ui.theme = kThemePro;
  h.frame();
  h.frame();
  EXPECT_EQ(s.dock_frame.strip.right - s.dock_frame.strip.left, 36);
  EXPECT_LT(s.dock_frame.strip.right, s.dock_frame.dock.left + 1) << "between the canvas and the dock";
}

}  // namespace
}  // namespace qv::ui::tool_strip_test
