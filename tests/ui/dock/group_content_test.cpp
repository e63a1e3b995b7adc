// A dock group's content as the group frame draws it: a scroll area per group and tab, except the
// Layers tab and the History group's tabs, whose lists scroll themselves over the footers they keep in view.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>
#include <string_view>
#include <tuple>

#include "support/ui_fixture.hpp"
#include "ui/dock/panels.hpp"
#include "ui/headless_frames.hpp"
#include "ui/state/canvas_textures.hpp"

namespace qv::ui::group_content_test {
namespace {

// The scroll areas drawn in the last frame (child windows named for the "scroll" salt).
std::vector<ImGuiID> scroll_areas_drawn() {
  std::vector<ImGuiID> out;
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->Active && (w->Flags & ImGuiWindowFlags_ChildWindow)) {
      const std::string_view name(w->Name);
      if (name.substr(name.rfind('/') + 1).starts_with("scroll_")) out.push_back(w->ID);
    }
  return out;
}

TEST(DockGroupContent, AScrollAreaPerTabButTheLayersAndHistoryGroupListsDrawDirectly) {
  auto state = testing::editor();
  testing::BareFrames h(ImVec2(300, 500));
  FrameRequests requests;
  MemoryTextureStore store;
  const auto draw = [&](DockGroup g, uint64_t tab) {
    h.frame(ImVec2(-1, -1), false, [&] { dock_group_content(*state, requests, store, g, tab); });
    return scroll_areas_drawn();
  };
  EXPECT_TRUE(draw(DockGroup::Layers, 0).empty());
  EXPECT_TRUE(draw(DockGroup::History, 0).empty());
  EXPECT_TRUE(draw(DockGroup::History, 1).empty()) << "the Actions bar would scroll away with the rows";
  EXPECT_TRUE(draw(DockGroup::History, 2).empty()) << "the Layer Comps bar would scroll away with the rows";
  const auto layers1 = draw(DockGroup::Layers, 1);
  ASSERT_EQ(layers1.size(), 1u);
  const auto color0 = draw(DockGroup::Color, 0);
  ASSERT_EQ(color0.size(), 1u) << "the Color group's first tab scrolls too";
  const auto color1 = draw(DockGroup::Color, 1);
  ASSERT_EQ(color1.size(), 1u);
  EXPECT_NE(color0[0], color1[0]) << "each tab keeps a scroll position of its own";
  EXPECT_NE(layers1[0], color1[0]);
  EXPECT_EQ(draw(DockGroup::Color, 0), color0);
}

// A floating group's body is the group's width less 16 points, whatever padding the theme gives windows.
TEST(DockGroupContent, AFloatingGroupsBodyIsItsWidthLessSixteen) {
  auto state = testing::editor();
  state->ui.panels.color = true;
  state->ui.dock_layout.floating[DockGroup::Color] = {100.0f, 80.0f};
  testing::BareFrames h(ImVec2(1200, 800));
  FrameRequests requests;
  MemoryTextureStore store;
  const std::array<bool, 5> up{};
  ImGui::GetStyle().WindowPadding = ImVec2(3, 3);
  for (int i = 0; i < 2; ++i)
    h.frame(ImVec2(-1, -1), false, [&] { (void)draw_right_panels(*state, requests, store, 32, 780, up); });
  const ImGuiWindow* group = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (!(w->Flags & ImGuiWindowFlags_ChildWindow) &&
        std::string_view(w->Name).ends_with("###floating-dock-group.color"))
      group = w;
  ASSERT_NE(group, nullptr);
  const ImGuiWindow* body = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (w->ParentWindow == group && std::string_view(w->Name).find("/body_") != std::string_view::npos)
      body = w;
  ASSERT_NE(body, nullptr);
  EXPECT_FLOAT_EQ(body->Size.x, group->Size.x - 16.0f);
}

// In a short floating window the layer list still gets its 140 points (the window scrolls around it);
// the group's other tab fills the window and scrolls inside it.
TEST(DockGroupContent, AFloatingListTabKeepsItsLeastHeightInAShortWindow) {
  for (const auto& [g, tab, least] :
       {std::tuple{DockGroup::Layers, 0, 140.0f}, std::tuple{DockGroup::History, 0, 80.0f},
        std::tuple{DockGroup::Layers, 1, 0.0f}, std::tuple{DockGroup::Color, 0, 0.0f},
        std::tuple{DockGroup::History, 1, 80.0f}, std::tuple{DockGroup::History, 2, 80.0f}})
    EXPECT_EQ(floating_list_least_height(g, static_cast<uint64_t>(tab)), least)
        << dock_group_name(g) << " " << tab;

  auto state = testing::editor();
  state->ui.panels.layers = true;
  state->ui.dock_layout.floating[DockGroup::Layers] = {100.0f, 80.0f};
  testing::BareFrames h(ImVec2(1200, 800));
  FrameRequests requests;
  MemoryTextureStore store;
  const std::array<bool, 5> up{};
  const auto body_height = [&](uint64_t tab) {
    state->ui.dock_tabs.layers = tab;
    for (int i = 0; i < 3; ++i)
      h.frame(ImVec2(-1, -1), false, [&] {
        ImGui::SetWindowSize("###floating-dock-group.layers", ImVec2(320, 110));
        (void)draw_right_panels(*state, requests, store, 32, 780, up);
      });
    const ImGuiWindow* group = ImGui::FindWindowByName("###floating-dock-group.layers");
    EXPECT_NE(group, nullptr);
    if (!group) return 0.0f;
    EXPECT_FLOAT_EQ(group->Size.y, 110.0f);
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->ParentWindow == group && w->Active &&
          std::string_view(w->Name).find("/body_") != std::string_view::npos)
        return w->Size.y;
    ADD_FAILURE() << "no body";
    return 0.0f;
  };
  EXPECT_GE(body_height(0), 140.0f);
  EXPECT_LT(body_height(1), 110.0f);
}

}  // namespace
}  // namespace qv::ui::group_content_test
