/*
 * Draws small widget groups at the host's current ImGui cursor and reports clicks through the
 * caller's references, which stay as they were when nothing is clicked. Captions and button words
 * are translated as they are drawn, while the names given to note_last_item_rect do not change
 * with the language. Dismissing a notice takes two steps: its button records the id, and a
 * separate call prunes the list.
 */
#include "ui/dialogs/fragments/dialog_fragments.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "i18n/i18n.hpp"
#include "ui/toolkit/focus_walk.hpp"

namespace qv::ui {

namespace {

void caption_box(std::string_view english) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Centres the line in the 24-point height: text 14 high starts 5 lower. The clip below cuts a
  // longer translation at 72.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (24 - ImGui::GetTextLineHeight()) / 2));
  ImGui::PushClipRect(at, ImVec2(at.x + 72, at.y + 24), true);
  muted_label(i18n::tr(english));
  ImGui::PopClipRect();
  // The box, not the label, is the item the host lays out beside the field.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(72, 24));
}

}  // namespace

void camera_raw_hsl_tabs(uint64_t& shown) {
  static constexpr std::array<std::string_view, 3> kTabs = {"Hue", "Saturation", "Luminance"};
  // The tabs compare with the value from before any click. Without this copy, clicking tab 0 while
  // 2 is shown would draw no tab as selected for that frame.
  const uint64_t read = shown;
  for (size_t i = 0; i < kTabs.size(); ++i) {
    if (i > 0) ImGui::SameLine(0, 0);
    ImGui::PushID(static_cast<int>(i));
    if (selectable_tab(i18n::tr(kTabs[i]), read == i).clicked) shown = i;
    ImGui::PopID();
    note_last_item_rect("qv-raw-hsl-tab." + std::to_string(i));
  }
}

void tip_angle_label() { caption_box("Angle:"); }
void tip_roundness_label() { caption_box("Roundness:"); }

void spelling_suggestions_area(const std::function<void()>& list) {
  // The area is at least 240 wide; the list scrolls inside its 110 points.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 240.0f);
  // BeginChild returns false when the area is clipped away, yet EndChild is due either way.
  if (ImGui::BeginChild("spelling-suggestions", ImVec2(width, 110), false) && list) list();
  ImGui::EndChild();
}

std::string_view prompt_confirm_label(std::string_view kind) {
  if (kind == "deleteWorkspace") return "Delete";
  if (kind == "replaceFile") return "Replace";
  return "OK";
}

// Confirm is placed first and so takes the right end, with Cancel to its left. An empty `ring`
// matches neither button.
void prompt_confirm_buttons(std::string_view kind, std::optional<PromptAnswer>& outcome,
                            std::optional<PromptAnswer> ring) {
  const ThemePalette& p = theme_palette();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = at.x + ImGui::GetContentRegionAvail().x;
  const float height = button_size(0, 0, p.rounded_style)[1];
  RightToLeftRow row{right, at.y, at.y + height};
  const auto place = [&](std::string_view english, bool primary, std::string_view salt) {
    const std::string label(i18n::tr(english));
    row.place(button_size(ImGui::CalcTextSize(label.c_str()).x, 70, p.rounded_style)[0], height);
    const bool clicked = primary ? sized_button(label, 70, p.primary_fill, p.primary_text, true).clicked
                                 : sized_button(label, 70, p.control_fill, p.text, false).clicked;
    if (ring == (primary ? PromptAnswer::Confirmed : PromptAnswer::Cancelled)) paint_focus_ring();
    note_last_item_rect(salt);
    row.space(ImGui::GetStyle().ItemSpacing.x);
    return clicked;
  };
  if (place(prompt_confirm_label(kind), true, "qv-prompt-confirm")) outcome = PromptAnswer::Confirmed;
  if (place("Cancel", false, "qv-prompt-cancel")) outcome = PromptAnswer::Cancelled;
  // The buttons sit at explicit positions, so one Dummy claims the whole row from its start and
  // what follows is laid out beneath it.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(right - at.x, height));
}

Response filter_param_field(RightToLeftRow& row, float& value, float min, float max, std::string_view unit,
                            std::string_view salt) {
  row.place(74, 24);
  return numeric_unit_field(value, ValueRange{min, max}, unit, 74, salt);
}

void notice_dismiss_button(Rgba8 glyph, const Notice& notice, std::optional<uint64_t>& dismissed) {
  const ThemePalette& p = theme_palette();
  const std::string cross = "\u00d7", word(i18n::tr("Dismiss"));
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const float cross_w = ImGui::CalcTextSize(cross.c_str()).x, gap = 4;
  const float word_w = ImGui::CalcTextSize(word.c_str()).x;
  const ImVec2 size(cross_w + gap + word_w + 2 * padding.x, ImGui::GetTextLineHeight() + 2 * padding.y);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The id is split over two ints: 0x80000005 gives 5 and 1, so it does not clash with notice 5,
  // which gives 5 and 0.
  ImGui::PushID(static_cast<int>(notice.id & 0x7fffffff));
  ImGui::PushID(static_cast<int>(notice.id >> 31));
  const bool clicked = ImGui::InvisibleButton("dismiss", size);
  ImGui::PopID();
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The fill goes before the texts to lie beneath them. Draw-list calls add no item, so the
  // invisible button is still the last item when its rectangle is noted.
  if (hovered)
    dl->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), toolkit_colour(p.hover_fill),
                      static_cast<float>(corner_radius_byte(p.corner_radius)));
  dl->AddText(ImVec2(at.x + padding.x, at.y + padding.y), toolkit_colour(glyph), cross.c_str());
  dl->AddText(ImVec2(at.x + padding.x + cross_w + gap, at.y + padding.y), toolkit_colour(p.text), word.c_str());
  note_last_item_rect("qv-notice-dismiss." + std::to_string(notice.id));
  if (clicked) dismissed = notice.id;
}

// Belongs after the loop that draws the notices, since erasing invalidates references into the
// vector. An id no longer in the list removes nothing.
void remove_dismissed_notices(std::vector<Notice>& notices, std::optional<uint64_t> dismissed) {
  if (!dismissed) return;
  std::erase_if(notices, [&](const Notice& n) { return n.id == *dismissed; });
}

}  // namespace qv::ui
