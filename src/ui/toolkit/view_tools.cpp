/*
 * Draws the Hand and Zoom toggles and works out the zoom step of a click. The selected tool
 * belongs to the caller: a click writes it through the reference, and with None neither button is
 * lit.
 */
#include "ui/toolkit/view_tools.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

std::string_view view_tool_name(ViewTool tool) {
  switch (tool) {
    case ViewTool::Hand:
      return "hand";
    case ViewTool::Zoom:
      return "zoom";
    default:
      return "";
  }
}

bool view_tool_buttons(ViewTool& tool, float size, std::string_view note_prefix) {
  struct Button {
    ViewTool tool;
    const char* label;
    const char* key;
    const char* icon;
  };
  static constexpr Button kButtons[] = {{ViewTool::Hand, "Hand Tool", "H", "hand"},
                                        {ViewTool::Zoom, "Zoom Tool", "Z", "zoom-in"}};
  bool clicked = false;
  for (const Button& b : kButtons) {
    const std::string tip = std::string(i18n::tr(b.label)) + " (" + b.key + ")";
    ImGui::PushID(b.icon);
    if (icon_toggle_button(b.icon, size, tool == b.tool, tip).clicked) {
      tool = b.tool;
      clicked = true;
    }
    ImGui::PopID();
    // Must follow its button with no other item drawn between, since it records the last item's
    // rectangle.
    note_last_item_rect(std::string(note_prefix) + std::string(view_tool_name(b.tool)));
  }
  return clicked;
}

double view_tool_zoom(double zoom, bool out, double lo, double hi) {
  // The negated test catches NaN along with zero and negatives.
  if (!(zoom > 0) || !std::isfinite(zoom)) return lo;
  // From 1.5 a click gives 3, or 0.75 with `out`, before the limits apply.
  return std::clamp(out ? zoom / 2 : zoom * 2, lo, hi);
}

}  // namespace qv::ui
