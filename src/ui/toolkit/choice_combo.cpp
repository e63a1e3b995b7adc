#include "ui/toolkit/choice_combo.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

uint32_t combo_chevron_colour(uint32_t text) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t c = (text >> shift) & 0xffu;
    out |= static_cast<uint32_t>(std::lround(static_cast<double>(c) * 0.8)) << shift;
  }
  return out;
}

namespace {

void chevron_into(ImDrawList* draw, ImVec2 c, uint32_t text) {
  const ImU32 colour = combo_chevron_colour(text);
  draw->AddLine(ImVec2(c.x - 3.2f, c.y - 1.6f), ImVec2(c.x, c.y + 1.6f), colour, 1.3f);
  draw->AddLine(ImVec2(c.x, c.y + 1.6f), ImVec2(c.x + 3.2f, c.y - 1.6f), colour, 1.3f);
}

// The chevron centred in the square of the arrow button, in 80 % of the text colour of the box's state.
// The draw list is the box's window's, taken before the box: once the list opens the current window is
// the list's.
void paint_combo_chevron(ImDrawList* draw, ImVec2 c) { chevron_into(draw, c, ImGui::GetColorU32(ImGuiCol_Text)); }

}  // namespace

void paint_combo_chevron(float cx, float cy, uint32_t text) {
  chevron_into(ImGui::GetWindowDrawList(), ImVec2(cx, cy), text);
}

bool begin_combo(const char* id, const char* preview, int flags) {
  // Measured before the box: once its list opens the current window is the list's.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetFrameHeight();
  if (flags & ImGuiComboFlags_NoPreview) {
    // The box is its arrow button alone, a square the box's height, which the toolkit cannot be told to
    // leave out: its triangle is drawn in no colour, which draws nothing, and the chevron over it.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    const bool open = ImGui::BeginCombo(id, preview, flags);
    ImGui::PopStyleColor();
    paint_combo_chevron(draw, ImVec2(at.x + height * 0.5f, at.y + height * 0.5f));
    return open;
  }
  const float width = ImGui::CalcItemWidth();
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup) &&
                       ImGui::IsMouseHoveringRect(at, ImVec2(at.x + width, at.y + height));
  const bool open = ImGui::BeginCombo(id, preview, flags | ImGuiComboFlags_NoArrowButton);
  // The arrow button where the toolkit puts it: a square the box's height at its right end.
  const float x0 = std::max(at.x, at.x + width - height), x1 = at.x + width, y0 = at.y, y1 = at.y + height;
  draw->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1),
                      ImGui::GetColorU32(open || hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button),
                      ImGui::GetStyle().FrameRounding, ImDrawFlags_RoundCornersRight);
  paint_combo_chevron(draw, ImVec2((x0 + x1) * 0.5f, (y0 + y1) * 0.5f));
  return open;
}

namespace {

// How many times `key` went down this frame, a held key's repeats counted as the toolkit makes them.
int presses(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  if (index < 0) return 0;
  const ImGuiIO& io = ImGui::GetIO();
  return ImGui::GetKeyPressedAmount(index, io.KeyRepeatDelay, io.KeyRepeatRate);
}

}  // namespace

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
  // The row the arrows reached in the open list, kept with the box's window (the list's window is shared
  // by every box); -1 until an arrow is pressed.
  ImGuiStorage* kept = ImGui::GetStateStorage();
  name.append("#walk");
  const ImGuiID walk_key = ImGui::GetID(name.c_str());
  // The list takes the box's width and scrolls past 420 points.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 420));
  if (!begin_combo(id.c_str(), preview.c_str())) {
    kept->SetInt(walk_key, -1);
    return std::nullopt;
  }
  // The window leaves the toolkit's own keyboard navigation off, so the list walks itself: Up and Down
  // move the highlight (from the current row), Return or Space picks the highlighted row, as a click
  // would. A slow frame's presses all count, so the highlight goes as far as the hand pressed.
  int walked = kept->GetInt(walk_key, -1);
  const int step = presses(ImGuiKey_DownArrow) - presses(ImGuiKey_UpArrow);
  const bool pick = presses(ImGuiKey_Enter) + presses(ImGuiKey_KeyPadEnter) + presses(ImGuiKey_Space) > 0;
  if ((step != 0 || (pick && walked < 0)) && count > 0) {
    if (walked < 0)
      for (size_t i = 0; i < count; ++i)
        if (rows(i).selected) walked = static_cast<int>(i);
    // With no current row, Down starts at the first.
    const int from = walked < 0 && step > 0 ? -1 : std::max(walked, 0);
    walked = std::clamp(from + step, 0, static_cast<int>(count) - 1);
    kept->SetInt(walk_key, walked);
  }
  std::optional<size_t> picked;
  std::string label;
  for (size_t i = 0; i < count; ++i) {
    const ChoiceRow row = rows(i);
    // Rows are told apart by position: two entries may share a label.
    label.assign(row.label).append("##").append(std::to_string(i));
    const bool lit = walked >= 0 ? static_cast<int>(i) == walked : row.selected;
    if (ImGui::Selectable(label.c_str(), lit)) picked = i;
    // Named for control clients while the list is open: "qv-choice.{salt}.{index}".
    label.assign("qv-choice.").append(salt).append(".").append(std::to_string(i));
    note_last_item_rect(label);
    if (row.selected && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
    if (step != 0 && lit) ImGui::SetScrollHereY();
  }
  if (pick && !picked && walked >= 0) {
    picked = static_cast<size_t>(walked);
    ImGui::CloseCurrentPopup();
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
