#include "ui/toolkit/choice_combo.hpp"

#include <imgui.h>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace detail {

std::optional<size_t> draw_choice_combo(std::string_view salt, std::string_view shown, float width, size_t count,
                                        const std::function<ChoiceRow(size_t)>& rows) {
  // Kept from call to call: a closed box drawn every frame makes no strings, whatever its id's length.
  thread_local std::string id, preview, name;
  id.assign("##").append(salt);
  preview.assign(shown);
  ImGui::SetNextItemWidth(width);
  // The box is named "qv-combo.{salt}" for control clients, which open the list with a click on it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  name.assign("qv-combo.").append(salt);
  note_widget_rect(name, RectF{at.x, at.y, at.x + ImGui::CalcItemWidth(), at.y + ImGui::GetFrameHeight()});
  // The list takes the box's width and scrolls past 420 points.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 420));
  if (!ImGui::BeginCombo(id.c_str(), preview.c_str())) return std::nullopt;
  std::optional<size_t> picked;
  std::string label;
  for (size_t i = 0; i < count; ++i) {
    const ChoiceRow row = rows(i);
    // Rows are told apart by position: two entries may share a label.
    label.assign(row.label).append("##").append(std::to_string(i));
    if (ImGui::Selectable(label.c_str(), row.selected)) picked = i;
    // Named for control clients while the list is open: "qv-choice.{salt}.{index}".
    label.assign("qv-choice.").append(salt).append(".").append(std::to_string(i));
    note_last_item_rect(label);
    if (row.selected && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
  }
  ImGui::EndCombo();
  return picked;
}

}  // namespace detail

bool choice_combo_str(std::string_view salt, std::string& current, std::span<const TextChoice> choices, float width) {
  return choice_combo(salt, current, choices, width);
}

bool choice_combo_static(std::string_view salt, std::string_view& current, std::span<const StaticChoice> choices,
                         float width) {
  return choice_combo(salt, current, choices, width);
}

bool choice_combo_value(std::string_view salt, int64_t& current, std::span<const ValueChoice> choices, float width) {
  return choice_combo(salt, current, choices, width);
}

bool choice_combo_number(std::string_view salt, float& current, std::span<const NumberChoice> choices, float width) {
  return choice_combo(salt, current, choices, width);
}

}  // namespace qv::ui
