/*
 * Draws a small window of three toggles over a copy of the latched keys, which the host function
 * takes from the state and writes back after the body. Labels, flags and ids are matched by
 * position, so their order must agree.
 */
#include "ui/panels/modifier_keys/modifier_keys.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "i18n/i18n.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

std::array<std::string, 3> modifier_key_labels() {
  // The order is that of the flags in modifier_toggle_row; changing one alone would put a label on
  // the wrong key.
  return {display_shortcut("Shift"), display_shortcut("Cmd"), display_shortcut("Alt")};
}

void modifier_keys_body(float width, bool& close, const std::array<std::string, 3>& labels,
                        LatchedModifiers& latched) {
  fixed_content_width(width, [&] {
    if (panel_header(i18n::tr("Modifier Keys"))) close = true;
    modifier_toggle_row(labels, latched);
  });
}

void modifier_toggle_row(const std::array<std::string, 3>& labels, LatchedModifiers& latched) {
  const ThemePalette& p = theme_palette();
  bool* flags[3] = {&latched.shift, &latched.ctrl, &latched.alt};
  static constexpr const char* kSalts[3] = {"qv-modifier-shift", "qv-modifier-ctrl", "qv-modifier-alt"};
  ImFont* font = interface_font(InterfaceFont::Proportional);
  for (size_t k = 0; k < 3; ++k) {
    if (k > 0) ImGui::SameLine();
    const std::string& label = labels[k];
    const ImVec2 text = font->CalcTextSizeA(14, FLT_MAX, 0, label.data(), label.data() + label.size());
    // The padded text sets the size above the minimum: a text 20 points wide gives 40, one of 50
    // gives 62.
    const ImVec2 size(std::max(text.x + 12, 40.0f), std::max(text.y + 8, 30.0f));
    const ImVec2 a = ImGui::GetCursorScreenPos(), b(a.x + size.x, a.y + size.y);
    // All three buttons share the label "##toggle", so this pushed id is what tells them apart.
    ImGui::PushID(kSalts[k]);
    const bool clicked = ImGui::InvisibleButton("##toggle", size);
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    note_last_item_rect(kSalts[k]);
    // Flipped before the drawing below reads it, so a click shows in the same frame.
    if (clicked) *flags[k] = !*flags[k];
    const bool on = *flags[k];
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float radius = p.rounded_style ? p.corner_radius : 0;
    if (on)
      dl->AddRectFilled(a, b, toolkit_colour(p.accent_wash), radius);
    else if (hovered)
      dl->AddRectFilled(a, b, toolkit_colour(p.hover_fill), radius);
    dl->AddRect(a, b, toolkit_colour(on ? p.accent : p.control_border), radius);
    dl->AddText(font, 14, ImVec2(a.x + (size.x - text.x) * 0.5f, a.y + (size.y - text.y) * 0.5f),
                toolkit_colour(on ? p.accent_text : p.text), label.data(), label.data() + label.size());
  }
}

bool modifier_keys_window(AppState& state) {
  bool close = false;
  LatchedModifiers latched = state.ui.latched;
  modifier_keys_body(kModifierKeysWindowWidth, close, modifier_key_labels(), latched);
  state.ui.latched = latched;
  return close;
}

}  // namespace qv::ui
