#include "ui/dialogs/close_prompt/prompt_buttons.hpp"

#include <imgui.h>

#include <string>

#include "i18n/i18n.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kGap = 10;

// One button placed leftwards of the row's right end; true when clicked.
bool place_button(RightToLeftRow& row, std::string_view english, float min_width, bool primary,
                  const std::function<void(std::string_view)>& placed, std::string_view name) {
  const ThemePalette& p = theme_palette();
  const std::string label(i18n::tr(english));
  const auto size = button_size(ImGui::CalcTextSize(label.c_str()).x, min_width, p.rounded_style);
  row.place(size[0], size[1]);
  ImGui::PushID(name.data(), name.data() + name.size());
  const bool clicked = primary ? sized_button(label, min_width, p.primary_fill, p.primary_text, true).clicked
                               : sized_button(label, min_width, p.control_fill, p.text, false).clicked;
  ImGui::PopID();
  if (placed) placed(name);
  row.space(kGap);
  return clicked;
}

}  // namespace

void unsaved_prompt_buttons(bool revert, bool& discard, bool& cancel, bool& save,
                            const std::function<void(std::string_view)>& placed) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = at.x + ImGui::GetContentRegionAvail().x;
  const float height = button_size(0, 0, theme_palette().rounded_style)[1];
  RightToLeftRow row{right, at.y, at.y + height};
  if (revert) {
    discard = place_button(row, "Revert", 84, true, placed, "revert");
    cancel = place_button(row, "Cancel", 84, false, placed, "cancel");
  } else {
    save = place_button(row, "Save", 84, true, placed, "save");
    cancel = place_button(row, "Cancel", 84, false, placed, "cancel");
    discard = place_button(row, "Don't Save", 100, false, placed, "dontSave");
  }
  // The row takes its height in the layout; the buttons were placed by hand.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(right - at.x, height));
}

}  // namespace qv::ui
