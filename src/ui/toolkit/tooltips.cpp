#include "ui/toolkit/tooltips.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace qv::ui {

namespace {
bool g_tooltips_shown = true;

// The item a tooltip is being asked for and the toolkit time it was first asked for: the toolkit's
// hovered id (zero for plain text) and the window under the pointer. `since` < 0 while no tooltip is
// asked for.
struct PendingTooltip {
  ImGuiID item = 0, window = 0;
  double since = -1;
};
PendingTooltip g_pending;

// The toolkit's own tooltip windows, by the name it gives them. Our canvas menus, readout bubbles and
// drag pictures take the tooltip flag too, to stay on top; they are no tooltips and are never held back.
bool is_tooltip(const ImGuiWindow& window) {
  return (window.Flags & ImGuiWindowFlags_Tooltip) && std::string_view(window.Name).starts_with("##Tooltip_");
}

bool tooltip_requested(const ImGuiContext& ctx) {
  for (const ImGuiWindow* window : ctx.Windows)
    if (window->Active && is_tooltip(*window)) return true;
  return false;
}
}  // namespace

bool set_tooltips_shown(bool shown) {
  if (g_tooltips_shown == shown) return false;
  g_tooltips_shown = shown;
  return true;
}

bool tooltips_shown() { return g_tooltips_shown; }

bool tooltip_due(ImGuiID item, ImGuiID window, bool requested, double now) {
  if (!requested) {
    g_pending = {};
    return false;
  }
  if (g_pending.since < 0 || g_pending.item != item || g_pending.window != window) g_pending = {item, window, now};
  return now - g_pending.since >= kTooltipDelaySeconds;
}

void finish_frame_tooltips() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx || !ctx->WithinFrameScope) return;
  // The toolkit draws a tooltip the frame its item is hovered; the clock is ours.
  const bool due = tooltip_due(ctx->HoveredId, ctx->HoveredWindow ? ctx->HoveredWindow->ID : 0,
                               tooltip_requested(*ctx), ctx->Time);
  if (g_tooltips_shown && due) return;
  ImGui::EndFrame();
  // Rendering takes the windows that are active and not hidden; a tooltip made this frame is neither
  // kept nor focused, so hiding it drops exactly the tooltip.
  for (ImGuiWindow* window : ctx->Windows)
    if (is_tooltip(*window)) window->Hidden = true;
}

}  // namespace qv::ui
