// The dock's groups over whole headless frames: a collapsed group opens out when it floats, a release
// just inside or just outside the float zone, and stored layouts that no dock would write.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "support/ui_fixture.hpp"
#include "ui/dock/groups.hpp"
#include "ui/dock/panels.hpp"
#include "ui/dock/tab_strip.hpp"
#include "ui/headless_frames.hpp"

namespace qv::ui::dock_groups_test {
namespace {

using testing::HeadlessFrames;

std::vector<DockGroup> docked(const AppState& s) {
  std::vector<DockGroup> out;
  for (const auto& [g, r] : s.dock_frame.groups) out.push_back(g);
  return out;
}

PanelRect rect_of(const AppState& s, DockGroup g) {
  for (const auto& [group, r] : s.dock_frame.groups)
    if (group == g) return r;
  return {};
}


TEST(DockGroupFrames, FloatingACollapsedGroupOpensItOut) {
  UiState ui;
  ui.dock_layout.collapsed = {DockGroup::History, DockGroup::Layers};
  const std::vector<DockAction> actions = {{DockAction::Kind::FloatGroup, DockGroup::Layers, std::nullopt, 40, 50},
                                           {DockAction::Kind::FloatGroup, DockGroup::Layers, std::nullopt, 60, 70}};
  apply_dock_actions(ui, actions);
  EXPECT_EQ(ui.dock_layout.collapsed, std::vector{DockGroup::History});
  // The later position replaces the earlier one.
  EXPECT_EQ(ui.dock_layout.floating.at(DockGroup::Layers), (std::pair{60.0f, 70.0f}));
}

TEST(DockGroupFrames, AReleaseMoreThanTwelvePointsLeftOfTheDockFloatsTheGroup) {
  HeadlessFrames h(testing::editor());
  AppState& s = *h.state;
  s.ui.panels.history = true;
  s.ui.dock_layout.collapsed = {DockGroup::History};
  h.frame();
  ASSERT_EQ(docked(s).size(), 4u);
  // A point of the header right of the tabs and left of the menu button.
  const auto grab = [&](DockGroup g) {
    const PanelRect r = rect_of(s, g);
    return ImVec2(r.right - 30, r.top + 13);
  };
  const float left = s.dock_frame.dock.left + 2;  // the groups' edge, inside the panel's margin
  // 12 points out is still the dock: the order may change, nothing floats.
  h.drag(grab(DockGroup::History), ImVec2(left - 12, rect_of(s, DockGroup::Color).top + 5));
  EXPECT_TRUE(s.ui.dock_layout.floating.empty());
  EXPECT_EQ(docked(s).front(), DockGroup::History);
  // 13 points out floats it at the release point less (150, 18), opened out.
  const ImVec2 out(left - 13, 300);
  h.drag(grab(DockGroup::History), out);
  ASSERT_TRUE(s.ui.dock_layout.floating.contains(DockGroup::History));
  EXPECT_EQ(s.ui.dock_layout.floating.at(DockGroup::History), (std::pair{out.x - 150, out.y - 18}));
  EXPECT_TRUE(s.ui.dock_layout.collapsed.empty());
  EXPECT_EQ(docked(s), (std::vector{DockGroup::Color, DockGroup::Properties, DockGroup::Layers}));
}

TEST(DockGroupFrames, StoredLayoutsNoDockWouldWriteStillDraw) {
  HeadlessFrames h(testing::editor());
  AppState& s = *h.state;
  constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  s.ui.panels.history = s.ui.panels.navigator = s.ui.panels.character = true;
  DockLayout& l = s.ui.dock_layout;
  l.order = {DockGroup::Layers, DockGroup::Layers, DockGroup::Color, DockGroup::Layers};
  l.heights = {{DockGroup::Color, nan}, {DockGroup::Properties, inf}, {DockGroup::History, -inf},
               {DockGroup::Navigator, 1e30f}};
  l.floating = {{DockGroup::Character, {nan, inf}}};
  uint64_t& tab = dock_group_tab(s.ui.dock_tabs, DockGroup::Layers);
  tab = uint64_t{1} << 63;
  dock_group_tab(s.ui.dock_tabs, DockGroup::Color) = std::numeric_limits<uint64_t>::max();
  for (int i = 0; i < 3; ++i) h.frame();
  // Every docked group has a finite place, the repeated Layers once, at the top.
  const std::vector<DockGroup> order = docked(s);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order.front(), DockGroup::Layers);
  EXPECT_EQ(std::count(order.begin(), order.end(), DockGroup::Layers), 1);
  for (const auto& [g, r] : s.dock_frame.groups) {
    EXPECT_TRUE(std::isfinite(r.top) && std::isfinite(r.bottom)) << dock_group_name(g);
    EXPECT_GE(r.bottom - r.top, dock_group_min_height(g) - 0.01f) << dock_group_name(g);
  }
  // A not-finite height counts as none: Color takes its default; a huge one is held at 4000.
  const std::vector<DockStackGroup> heights = group_heights(l, order, 9000, 28);
  for (const DockStackGroup& g : heights) {
    if (g.group == DockGroup::Color) {
      EXPECT_EQ(g.height, 190);
    }
    if (g.group == DockGroup::Navigator) {
      EXPECT_EQ(g.height, 4000);
    }
  }
  // A tab index past the tabs is left as it is until the user picks a tab.
  EXPECT_EQ(tab, uint64_t{1} << 63);
  ASSERT_TRUE(s.widget_rects.contains("qv-dock-tab.layers.1"));
  h.click(s.widget_rects.at("qv-dock-tab.layers.1"));
  EXPECT_EQ(tab, 1u);
}

}  // namespace
}  // namespace qv::ui::dock_groups_test
