// The hover test on a toolkit window: the rectangle's edges count, a window above it hides it, and a
// pointer outside the window gives nothing.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/shell/imgui_ui.hpp"
#include "ui/toolkit/pointer_over.hpp"

namespace qv::ui::pointer_over_test {
namespace {

// Two frames with a window at (10, 10) of 200 × 100 and, optionally, a second one over its right part;
// the toolkit settles which window is under the pointer at the start of a frame.
bool hovered_at(ImVec2 pointer, bool cover, float max_x = 110, float max_y = 60) {
  ImGuiContext* ctx = create_headless_context(400, 300);
  bool result = false;
  for (int frame = 0; frame < 3; ++frame) {
    ImGui::GetIO().MousePos = pointer;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(200, 100));
    ImGui::Begin("region", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGuiWindow* region = ImGui::GetCurrentWindow();
    ImGui::End();
    if (cover) {
      ImGui::SetNextWindowPos(ImVec2(100, 10));
      ImGui::SetNextWindowSize(ImVec2(100, 100));
      ImGui::Begin("cover", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::End();
    }
    result = pointer_over_rect(region, 20, 20, max_x, max_y);
    ImGui::Render();
  }
  ImGui::DestroyContext(ctx);
  return result;
}

TEST(PointerOverRect, EdgesCountCoveredAreasAndMissingPointersDoNot) {
  EXPECT_TRUE(hovered_at(ImVec2(50, 40), false));
  EXPECT_TRUE(hovered_at(ImVec2(110, 60), false));  // the right and bottom edges are inside
  EXPECT_FALSE(hovered_at(ImVec2(111, 60), false));
  EXPECT_FALSE(hovered_at(ImVec2(105, 40), true));  // another window lies over it there
  EXPECT_TRUE(hovered_at(ImVec2(50, 40), true));
  EXPECT_FALSE(hovered_at(ImVec2(-FLT_MAX, -FLT_MAX), false));  // the pointer left the window
}

}  // namespace
}  // namespace qv::ui::pointer_over_test
