#include "ui/toolkit/pointer_over.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace qv::ui {

bool pointer_over_rect(const ImGuiWindow* region, float min_x, float min_y, float max_x, float max_y) {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !region || !ImGui::IsMousePosValid()) return false;
  const ImVec2 p = g->IO.MousePos;
  if (!(p.x >= min_x && p.x <= max_x && p.y >= min_y && p.y <= max_y)) return false;
  // The toolkit's topmost window under the pointer this frame (popups and later windows above earlier).
  return g->HoveredWindow == region;
}

}  // namespace qv::ui
