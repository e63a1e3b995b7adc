#include "ui/toolkit/choice_combo.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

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

namespace {

// The walk of the one list open in this frame (lists never nest). Its state is kept in the box's window
// (the list's window is shared by every box): the row the keys reached (-1 until an arrow), and the rows
// and current row the list had the frame before, which the keys of this frame walk.
struct ListWalk {
  ImGuiStorage* kept = nullptr;
  ImGuiID walk_key = 0, count_key = 0, current_key = 0, pending_key = 0;
  std::string name;  // the rows' name before their index
  int walked = -1, step = 0, rows = 0, current = -1, pick_row = -1;
  bool pick = false, late = false;
};
thread_local ListWalk g_walk;
thread_local bool g_next_keeps_space = false;  // `next_combo_keeps_space` was asked for the next box

// A box's name for control clients: its id after its last "##" (the part the user never sees).
std::string_view control_name(std::string_view id) {
  const size_t hashes = id.rfind("##");
  return hashes == std::string_view::npos ? id : id.substr(hashes + 2);
}

// The row `step` arrows reach from `walked` (or from `current` before any arrow) among `count` rows.
// With no current row, Down starts at the first.
int walk_to(int walked, int current, int step, int count) {
  if (walked < 0) walked = current;
  const int from = walked < 0 && step > 0 ? -1 : std::max(walked, 0);
  return std::clamp(from + step, 0, count - 1);
}

// Walks `w` by its keys among `count` rows with `current` the current one. Return with no arrow and
// no current row closes the list with nothing picked.
void resolve(ListWalk& w, int count, int current) {
  if (count <= 0) return;
  if (w.step != 0 || (w.pick && w.walked < 0 && current >= 0)) w.walked = walk_to(w.walked, current, w.step, count);
  w.kept->SetInt(w.walk_key, w.walked);
  if (w.pick && w.walked < 0) ImGui::CloseCurrentPopup();
}

// `opened_by_key`: the Space that pressed the ringed box opened the list this frame; it is no pick.
void begin_walk(const char* id, ImGuiStorage* kept, bool opened_by_key) {
  ListWalk& w = g_walk;
  w.kept = kept;
  ImGui::PushID(id);
  w.walk_key = ImGui::GetID("#walk");
  w.count_key = ImGui::GetID("#rows");
  w.current_key = ImGui::GetID("#current");
  w.pending_key = ImGui::GetID("#pending");
  ImGui::PopID();
  w.name.assign("qv-choice.").append(control_name(id)).append(".");
  w.walked = kept->GetInt(w.walk_key, -1);
  w.step = key_presses(ImGuiKey_DownArrow) - key_presses(ImGuiKey_UpArrow);
  // A list with a search field (the font list's) leaves Space to the field as a character.
  const bool space = !std::exchange(g_next_keeps_space, false);
  w.pick = !opened_by_key && key_presses(ImGuiKey_Enter) + key_presses(ImGuiKey_KeyPadEnter) +
                                     (space ? key_presses(ImGuiKey_Space) : 0) >
                                 0;
  w.rows = 0;
  w.current = -1;
  // A pick the frame the list appeared could not yet give (its rows were not known) is given now.
  w.pick_row = kept->GetInt(w.pending_key, -1);
  kept->SetInt(w.pending_key, -1);
  const int count = kept->GetInt(w.count_key, -1);
  // The frame the list appears its rows are not yet known: the keys walk it once they are drawn.
  w.late = count < 0 && (w.step != 0 || w.pick);
  if (count >= 0 && (w.step != 0 || w.pick)) {
    resolve(w, count, kept->GetInt(w.current_key, -1));
    if (w.pick && w.walked >= 0) w.pick_row = w.walked;
  }
}

}  // namespace

int key_presses(int key) {
  const int index = ImGui::GetKeyIndex(static_cast<ImGuiKey>(key));
  if (index < 0) return 0;
  const ImGuiIO& io = ImGui::GetIO();
  return ImGui::GetKeyPressedAmount(index, io.KeyRepeatDelay, io.KeyRepeatRate);
}

void next_combo_keeps_space() { g_next_keeps_space = true; }

bool begin_combo(const char* id, const char* preview, int flags) {
  // Measured before the box: once its list opens the current window is the list's.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImGuiStorage* kept = ImGui::GetStateStorage();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float height = ImGui::GetFrameHeight();
  // Every box is named "qv-combo.{id after its last ##}" for control clients, which open its list with a
  // click on it.
  thread_local std::string name;
  name.assign("qv-combo.").append(control_name(id));
  const float box_width = flags & ImGuiComboFlags_NoPreview ? height : ImGui::CalcItemWidth();
  note_widget_rect(name, RectF{at.x, at.y, at.x + box_width, at.y + height});
  // The Tab walk presses the ringed box as the toolkit's keyboard activation does, with the frame's Space:
  // that Space opens the list and must not pick its current row, which would close it at once.
  const bool pressed_by_key = GImGui->NavActivateId != 0 && GImGui->NavActivateId == ImGui::GetID(id);
  const auto walk = [&](bool open) {
    if (open) {
      begin_walk(id, kept, pressed_by_key);
      return true;
    }
    g_next_keeps_space = false;
    ImGui::PushID(id);
    kept->SetInt(ImGui::GetID("#walk"), -1);
    kept->SetInt(ImGui::GetID("#rows"), -1);
    ImGui::PopID();
    return false;
  };
  if (flags & ImGuiComboFlags_NoPreview) {
    // The box is its arrow button alone, a square the box's height, which the toolkit cannot be told to
    // leave out: its triangle is drawn in no colour, which draws nothing, and the chevron over it.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    const bool open = ImGui::BeginCombo(id, preview, flags);
    ImGui::PopStyleColor();
    paint_combo_chevron(draw, ImVec2(at.x + height * 0.5f, at.y + height * 0.5f));
    return walk(open);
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
  return walk(open);
}

bool combo_row(const char* label, bool selected, int flags, float height) {
  ListWalk& w = g_walk;
  const int i = w.rows++;
  if (selected && w.current < 0) w.current = i;
  const bool lit = w.walked >= 0 ? i == w.walked : selected;
  bool picked = ImGui::Selectable(label, lit, flags, ImVec2(0, height));
  thread_local std::string name;
  name.assign(w.name).append(std::to_string(i));
  note_last_item_rect(name);
  if (selected && ImGui::IsWindowAppearing()) ImGui::SetItemDefaultFocus();
  if (w.step != 0 && !w.late && lit) ImGui::SetScrollHereY();
  // A disabled row is never picked by the keys, as no click picks it.
  if (i == w.pick_row && !picked && !(flags & ImGuiSelectableFlags_Disabled)) {
    picked = true;
    ImGui::CloseCurrentPopup();
  }
  return picked;
}

void combo_rows_changed() {
  ListWalk& w = g_walk;
  if (!w.kept) return;
  w.walked = -1;
  w.pick_row = -1;
  w.kept->SetInt(w.walk_key, -1);
  w.late = w.step != 0 || w.pick;
}

void end_combo() {
  ListWalk& w = g_walk;
  if (w.late) {
    resolve(w, w.rows, w.current);
    if (w.pick && w.walked >= 0) w.kept->SetInt(w.pending_key, w.walked);
  }
  w.kept->SetInt(w.count_key, w.rows);
  w.kept->SetInt(w.current_key, w.current);
  ImGui::EndCombo();
}

namespace detail {

std::optional<size_t> draw_choice_combo(std::string_view salt, std::string_view shown, float width, size_t count,
                                        const std::function<ChoiceRow(size_t)>& rows) {
  // Kept from call to call: a closed box drawn every frame makes no strings, whatever its id's length.
  thread_local std::string id, preview;
  id.assign("##").append(salt);
  preview.assign(shown);
  ImGui::SetNextItemWidth(width);
  // The list takes the box's width and scrolls past 420 points.
  ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, 420));
  if (!begin_combo(id.c_str(), preview.c_str())) return std::nullopt;
  std::optional<size_t> picked;
  std::string label;
  for (size_t i = 0; i < count; ++i) {
    const ChoiceRow row = rows(i);
    // Rows are told apart by position: two entries may share a label.
    label.assign(row.label).append("##").append(std::to_string(i));
    if (combo_row(label.c_str(), row.selected)) picked = i;
  }
  end_combo();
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
