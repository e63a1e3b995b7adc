#include "ui/panels/swatches/swatches.hpp"

#include <imgui.h>

#include <cmath>
#include <string>

#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/tool_table.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/long_touch.hpp"
#include "ui/toolkit/theme.hpp"

namespace qv::ui {

const std::array<SwatchColour, 40> kSwatchColours = {{
    {0x00, 0x00, 0x00}, {0x1a, 0x1a, 0x1a}, {0x33, 0x33, 0x33}, {0x4d, 0x4d, 0x4d}, {0x66, 0x66, 0x66},
    {0x80, 0x80, 0x80}, {0x99, 0x99, 0x99}, {0xb3, 0xb3, 0xb3}, {0xcc, 0xcc, 0xcc}, {0xff, 0xff, 0xff},
    {0xec, 0x80, 0x80}, {0xf4, 0xb0, 0x84}, {0xfa, 0xe0, 0x80}, {0xd6, 0xf0, 0x80}, {0x96, 0xe8, 0x96},
    {0x80, 0xe8, 0xc8}, {0x80, 0xdc, 0xf0}, {0x80, 0xb0, 0xf4}, {0xa8, 0x90, 0xf4}, {0xe8, 0x90, 0xe8},
    {0xe6, 0x28, 0x28}, {0xf5, 0x78, 0x1e}, {0xfa, 0xd2, 0x1e}, {0xa0, 0xdc, 0x28}, {0x28, 0xc8, 0x50},
    {0x1e, 0xc8, 0xaa}, {0x1e, 0xaa, 0xe6}, {0x28, 0x64, 0xe6}, {0x78, 0x46, 0xdc}, {0xd2, 0x32, 0xb4},
    {0x78, 0x14, 0x14}, {0x82, 0x3c, 0x0a}, {0x82, 0x6e, 0x0a}, {0x50, 0x78, 0x14}, {0x14, 0x64, 0x28},
    {0x0a, 0x64, 0x5a}, {0x0a, 0x50, 0x78}, {0x14, 0x32, 0x78}, {0x3c, 0x1e, 0x6e}, {0x6e, 0x14, 0x5a},
}};

namespace {

constexpr float kGap = 4, kRounding = 4;

// The swatches' names for control clients, made once: the grid draws every frame.
const std::array<std::string, 40>& swatch_salts() {
  static const std::array<std::string, 40> salts = [] {
    std::array<std::string, 40> out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = "qv-swatch." + std::to_string(i);
    return out;
  }();
  return salts;
}

ImU32 swatch_fill(const SwatchColour& c) {
  return IM_COL32(c[0], c[1], c[2], 255);
}

std::array<float, 4> swatch_value(const SwatchColour& c) {
  return {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f};
}

}  // namespace

float swatch_side(float available_width) {
  const float s = std::floor((available_width - 36) / 10);
  return s >= 1 ? s : 1;  // a width that is no number or too narrow still shows the palette
}

void swatches_grid(AppState& state) {
  const float width = ImGui::GetContentRegionAvail().x;
  const float s = swatch_side(width), pitch = s + kGap;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const Rgba8 outline = theme_palette().text;
  ImGui::PushID("sw");
  for (size_t i = 0; i < kSwatchColours.size(); ++i) {
    const float x = origin.x + static_cast<float>(i % 10) * pitch,
                y = origin.y + static_cast<float>(i / 10) * pitch;
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::InvisibleButton(
        "##swatch", ImVec2(s, s), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    // The button reports either button's click; a long touch, which it never sees, is a secondary one.
    const bool secondary = secondary_clicked_or_long_touched(true);
    ImGui::PopID();
    note_shown_rect(swatch_salts()[i], {x, y, x + s, y + s});
    dl->AddRectFilled(ImVec2(x, y), ImVec2(x + s, y + s), swatch_fill(kSwatchColours[i]), kRounding);
    if (hovered) dl->AddRect(ImVec2(x, y), ImVec2(x + s, y + s), toolkit_colour(outline), kRounding, 0, 1.5f);
    // A keyboard activation is a primary click.
    if (!clicked && !secondary) continue;
    (secondary ? state.engine.background_color : state.engine.foreground_color) =
        swatch_value(kSwatchColours[i]);
  }
  ImGui::PopID();
  // The grid's whole area, so what follows starts below it.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width > 0 ? width : 0, 4 * pitch));
  ImGui::Dummy(ImVec2(0, 2));
  eyedropper_options(state);
  ImGui::SameLine();
  const std::string_view hint = i18n::tr("Click sets foreground \u00b7 right-click sets background");
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_faint));
  // Wrapped at the panel's edge: a narrow dock would cut the hint off.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  note_last_item_rect("qv-swatches-hint");
}

Response eyedropper_options(AppState& state) {
  constexpr auto kEyedropper = static_cast<uint8_t>(Tool::Eyedropper);
  const Response r = icon_toggle_button("pipette", 22, state.ui.active_tool == kEyedropper, {});
  note_widget_rect("qv-eyedropper-tool", r.rect);
  // Both lines in one tooltip: what the button is, and what the tool then does.
  if (r.hovered)
    ImGui::SetTooltip("%s\n%s", std::string(i18n::tr("Eyedropper Tool")).c_str(),
                      std::string(i18n::tr("Click the canvas to pick a colour")).c_str());
  if (r.clicked) state.ui.active_tool = kEyedropper;
  return r;
}

}  // namespace qv::ui
