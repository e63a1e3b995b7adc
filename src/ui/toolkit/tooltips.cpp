#include "ui/toolkit/tooltips.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace qv::ui {

namespace {
bool g_tooltips_shown = true;
}

bool set_tooltips_shown(bool shown) {
  if (g_tooltips_shown == shown) return false;
  g_tooltips_shown = shown;
  return true;
}

bool tooltips_shown() { return g_tooltips_shown; }

void finish_frame_tooltips() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx || g_tooltips_shown || !ctx->WithinFrameScope) return;
  ImGui::EndFrame();
  // Rendering takes the windows that are active and not hidden; a tooltip made this frame is neither
  // kept nor focused, so hiding it drops exactly the tooltip.
  for (ImGuiWindow* window : ctx->Windows)
    if (window->Flags & ImGuiWindowFlags_Tooltip) window->Hidden = true;
}

}  // namespace qv::ui
