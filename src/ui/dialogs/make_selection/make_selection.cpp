#include "ui/dialogs/make_selection/make_selection.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kMaxFeather = 250, kFeatherSpeed = 0.1f, kFieldWidth = 70, kButtonMinWidth = 70;

bool pressed(std::span<const KeyEvent> keys, Key key) {
  return std::any_of(keys.begin(), keys.end(), [&](const KeyEvent& k) { return k.pressed && k.key == key; });
}

}  // namespace

void feather_radius_row(float& radius) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(i18n::tr("Feather Radius:")).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(kFieldWidth);
  float value = std::isfinite(radius) ? std::clamp(radius, 0.0f, kMaxFeather) : 0.0f;
  if (ImGui::DragFloat("##qv-feather-radius", &value, kFeatherSpeed, 0.0f, kMaxFeather, "%.1f",
                       ImGuiSliderFlags_AlwaysClamp) &&
      std::isfinite(value))
    radius = std::clamp(value, 0.0f, kMaxFeather);
  note_last_item_rect("qv-feather-radius");
  ImGui::SameLine();
  ImGui::TextUnformatted(std::string(i18n::tr("pixels")).c_str());
}

void make_selection_buttons(std::optional<bool>& result, std::span<const KeyEvent> frame_keys) {
  const ThemePalette& p = theme_palette();
  const Response ok = sized_button(i18n::tr("OK"), kButtonMinWidth, p.primary_fill, p.primary_text, true);
  note_widget_rect("qv-make-selection-ok", ok.rect);
  ImGui::SameLine();
  const Response cancel = secondary_button(i18n::tr("Cancel"), kButtonMinWidth);
  note_widget_rect("qv-make-selection-cancel", cancel.rect);
  if (ok.clicked || pressed(frame_keys, Key::Enter)) result = true;
  if (cancel.clicked || pressed(frame_keys, Key::Escape)) result = false;
}

}  // namespace qv::ui
