// A dock group's content as the group frame draws it: a scroll area per group and tab, except the
// Layers and History groups' first tabs, whose lists scroll themselves.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "ui/dock/panels.hpp"
#include "support/ui_fixture.hpp"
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

TEST(DockGroupContent, AScrollAreaPerTabButTheLayersAndHistoryListsDrawDirectly) {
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

}  // namespace
}  // namespace qv::ui::group_content_test
