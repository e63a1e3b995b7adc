/*
 * Draws the brush picker and turns what the user does in it into edits of a brush copy plus at
 * most one pending action. A host passes a copy of the current brush to `brush_picker_body`, which
 * changes size and hardness in that copy and hands back the action; `canvas_brush_popup_content`
 * then applies the edits, and `run_brush_picker_action` turns the action into a command or prompt.
 * Choices from a tile's context menu take another path: they are collected per group and run as
 * soon as that group's tiles are drawn. The search text and the closed groups live in
 * `BrushPickerState`, so they outlast the frame.
 */
#include "ui/panels/brushes/compact_picker.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/brushes/brush_page_controls.hpp"
#include "ui/panels/brushes/brush_settings_window.hpp"
#include "ui/panels/brushes/brush_tiles.hpp"
#include "ui/panels/brushes/brushes_tab.hpp"
#include "ui/toolkit/fonts.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/named_rects.hpp"
#include "ui/tools/brush.hpp"

namespace qv::ui {

namespace {

// The registration check, the tooltip and the command that is run all use this one id, so New
// cannot be enabled for one command and run another.
constexpr std::string_view kSave = "brush.presets.save";
constexpr float kPickerWidth = 300;
using Kind = PickerAction::Kind;

void set_action(std::optional<PickerAction>& slot, Kind kind, std::string preset = {}) {
  slot = PickerAction{kind, std::move(preset)};  // a later action of the frame replaces an earlier one
}

}  // namespace

float picker_stored_size(float entered, float current) { return stored_brush_size(entered, current, 5000); }

void picker_size_field(float& size) {
  brush_size_row(size, 5000, 72, "picker-size", [](RightToLeftRow&) { note_last_item_rect("qv-picker-size"); });
}

void picker_search_buttons(std::optional<PickerAction>& action, bool can_save) {
  // Laid out right to left from the cursor's row: the first button stands rightmost.
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The right edge comes from the content region, so the caller has to narrow that region to the
  // picker's width first. The three buttons and their gaps then take 3 × 24 + 2 × 2 = 76 points
  // leftwards from it.
  const float right = start.x + ImGui::GetContentRegionAvail().x;
  RightToLeftRow row{right, start.y, start.y + 24};
  row.place(24, 24);
  ImGui::PushID("picker-buttons");
  // A new preset needs the store's save command; until it is registered the button says so.
  ImGui::BeginDisabled(!can_save);
  const bool add = icon_toggle_button("square-plus", 24, false, "Create new brush preset from the current settings").clicked;
  ImGui::EndDisabled();
  note_last_item_rect("qv-picker-new");
  if (!can_save) needs_command_tooltip(kSave);
  if (add && can_save) set_action(action, Kind::NewBrushPreset);
  row.space(2);
  row.place(24, 24);
  if (icon_toggle_button("folder-open", 24, false, "Import Brushes\u2026 (.abr)").clicked)
    set_action(action, Kind::ImportBrushes);
  note_last_item_rect("qv-picker-import");
  row.space(2);
  row.place(24, 24);
  if (icon_toggle_button("sliders-horizontal", 24, false, "Brush Settings\u2026  (F5): every option of this brush").clicked)
    set_action(action, Kind::OpenBrushSettings);
  note_last_item_rect("qv-picker-settings");
  ImGui::PopID();
  // Placing the buttons moved the cursor about, so it returns to the left edge below the 24-point
  // row. The empty item follows because ImGui extends a window or group by submitted items, not by
  // cursor moves alone.
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 24));
  ImGui::Dummy(ImVec2(0, 0));
}

void picker_preset_tiles(AppState& state, std::span<const paint::BrushPreset* const> presets,
                         const paint::BrushSettings& current, std::optional<PickerAction>& action) {
  // The 3-point gaps are also counted in `brush_picker_body`, in the tiles per row and the height
  // of a row; change them together or the scroll area is measured wrongly.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
  const float start_x = ImGui::GetCursorPosX();
  BrushesTabActions menu_actions;
  std::string key;
  for (size_t i = 0; i < presets.size(); ++i) {
    const paint::BrushPreset& preset = *presets[i];
    if (i == 0) ImGui::SetCursorPosX(start_x + 4);
    wrap_next_tile(kCompactPickerTile.width, 3, i == 0);
    // A tile the scroll area does not show takes its place and nothing more.
    if (!ImGui::IsRectVisible(ImVec2(kCompactPickerTile.width, kCompactPickerTile.height))) {
      ImGui::Dummy(ImVec2(kCompactPickerTile.width, kCompactPickerTile.height));
      continue;
    }
    key.assign("brushes-tip:").append(preset.name);
    // Each tile is judged by itself against the brush in use, so two presets with matching
    // settings both show as chosen, and none does once the brush has been altered away from them
    // all.
    const bool chosen = brush_matches(preset.brush, current);
    // The index, not the name, separates the tiles' ids, so presets that share a name within a
    // group stay distinct to ImGui.
    ImGui::PushID(static_cast<int>(i));
    const Response tile = brush_tile(state, kCompactPickerTile, preset.name, key, preset.brush, chosen, false);
    note_widget_rect("qv-picker-tile:" + preset.name, tile.rect);
    if (tile.clicked) set_action(action, Kind::SelectPreset, preset.name);
    // Gets the full preset list rather than this group's, because the menu offers moves to the
    // other groups.
    brush_preset_context_menu(state, preset, state.engine.brush_presets.presets, menu_actions);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  run_preset_actions(state, menu_actions);
}

bool picker_group_header(std::string_view name, size_t shown, bool open) {
  const ThemePalette& p = theme_palette();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // ImGui does not accept an invisible button of zero width, hence the minimum of one point.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // Every header's button has the same label, so the group's name on the id stack is what keeps
  // their clicks apart.
  ImGui::PushID(name.data(), name.data() + name.size());
  const bool clicked = ImGui::InvisibleButton("##picker-group", ImVec2(width, 22));
  ImGui::PopID();
  const RectF row{at.x, at.y, at.x + width, at.y + 22};
  thread_local std::string id;
  note_widget_rect(join_id(id, {"qv-picker-group:", name}), row);
  // A header scrolled out of view skips only the painting; its space, its recorded rectangle and
  // its click result are already settled.
  if (!ImGui::IsItemVisible()) return clicked;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float cy = (row.y0 + row.y1) / 2;
  if (ImGui::IsItemHovered())
    dl->AddRectFilled(ImVec2(row.x0, row.y0), ImVec2(row.x1, row.y1), toolkit_colour(p.hover_fill),
                      static_cast<float>(corner_radius_byte(p.corner_radius)));
  paint_icon(open ? "chevron-down" : "chevron-right", row.x0 + 4, cy - 6, 12, p.text_secondary);
  paint_icon(open ? "folder-open" : "folder", row.x0 + 19, cy - 7, 14, p.text_secondary);
  ImFont* semibold = interface_font(InterfaceFont::SemiBold);
  const ImVec2 e = semibold->CalcTextSizeA(12, FLT_MAX, 0, name.data(), name.data() + name.size());
  dl->AddText(semibold, 12, ImVec2(row.x0 + 37, cy - e.y / 2), toolkit_colour(p.text), name.data(),
              name.data() + name.size());
  // Room for the 20 digits of the largest 64-bit count, so the conversion cannot run out of space.
  // `to_chars` writes no terminator, which is why `end` is passed along to the text calls.
  char count[24];
  const char* end = std::to_chars(count, count + sizeof count, shown).ptr;
  ImFont* medium = interface_font(InterfaceFont::Medium);
  const ImVec2 ce = medium->CalcTextSizeA(11, FLT_MAX, 0, count, end);
  dl->AddText(medium, 11, ImVec2(row.x1 - 6 - ce.x, cy - ce.y / 2), toolkit_colour(p.text_secondary), count, end);
  return clicked;
}

// Only closed groups are stored, so a group the set has never held starts open.
void toggle_picker_group(BrushPickerState& picker, std::string_view name) {
  if (auto it = picker.collapsed.find(name); it != picker.collapsed.end()) picker.collapsed.erase(it);
  else picker.collapsed.emplace(name);
}

std::optional<PickerAction> brush_picker_body(AppState& state, paint::BrushSettings& edited, BrushPickerState& picker) {
  const ThemePalette& p = theme_palette();
  std::optional<PickerAction> action;
  ImGui::BeginGroup();
  ImGui::PushItemWidth(kPickerWidth);
  // An item without height that gives the group the picker's full width, however narrow the rows
  // below turn out.
  ImGui::Dummy(ImVec2(kPickerWidth, 0));
  fixed_content_width(kPickerWidth, [&] { picker_size_field(edited.size); });
  fixed_content_width(kPickerWidth, [&] { brush_size_log_slider(edited.size, 5000, "picker-size-slider"); });
  fixed_content_width(kPickerWidth, [&] {
    // Hardness as a percentage with its fraction kept: the picker does not round what it shows.
    float shown = std::isfinite(edited.hardness) ? edited.hardness * 100.0f : 0.0f;
    // The copy is written only on a change, so an untouched slider leaves the stored hardness
    // exactly as it was; 37.5 on the slider becomes 0.375. NaN is replaced before the clamp
    // because `std::clamp` would let it through.
    if (labeled_slider_row(i18n::tr("Hardness"), shown, ValueRange{0, 100}, "%", {}, "qv-picker-hardness").changed)
      edited.hardness = std::clamp(std::isnan(shown) ? 0.0f : shown / 100.0f, 0.0f, 1.0f);
  });
  ImGui::Dummy(ImVec2(0, 6));
  fixed_content_width(kPickerWidth, separator_line);
  ImGui::Dummy(ImVec2(0, 6));
  // The search row: the icon in its gap, the filter, the buttons.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  paint_icon("search", row.x + 3, row.y + 5, 14, p.text_secondary);
  ImGui::SetCursorScreenPos(ImVec2(row.x + 20, row.y));
  // 210 points, less what the three buttons at the row's end need of the picker's width.
  ImGui::SetNextItemWidth(std::min(210.0f, kPickerWidth - 20 - 3 * 24 - 2 * 2 - 8));
  std::array<char, 256> buffer{};
  // `copy` adds no terminator; the zeroed array supplies it, as at most 255 of its 256 bytes are
  // filled. A longer search is cut in the field, but `picker.search` itself changes only when the
  // user edits it.
  picker.search.copy(buffer.data(), buffer.size() - 1);
  if (ImGui::InputTextWithHint("##picker-search", std::string(i18n::tr("Search Brushes")).c_str(), buffer.data(),
                               buffer.size()))
    picker.search = buffer.data();
  note_last_item_rect("qv-picker-search");
  // Back to the start of the row, so the buttons are laid out over the same line as the field and
  // measured from the picker's left edge.
  ImGui::SetCursorScreenPos(row);
  ImGui::BeginGroup();
  fixed_content_width(kPickerWidth, [&] { picker_search_buttons(action, command_registered(state, kSave)); });
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0, 4));
  const std::string filter = brushes_filter_text(picker.search);

  // The groups that have a preset to show, with those presets, measured before the scroll area is
  // opened so that it is no taller than they need (at most 300 points).
  const auto& all = state.engine.brush_presets.presets;
  const paint::BrushSettings& current = state.engine.tool_settings.settings;
  const std::vector<BrushGroupView> groups = group_brush_presets(all);
  // Runs parallel to `groups`: `shown[g]` holds the matches of `groups[g]`. The pointers lead into
  // the preset store, so they are meant for this frame only.
  std::vector<std::vector<const paint::BrushPreset*>> shown(groups.size());
  const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
  // n tiles need n widths and n − 1 gaps of 3 within 300 less the 4-point inset, so n is (296 + 3)
  // / (width + 3) rounded down, and never below one.
  const int per_row = std::max(1, static_cast<int>((kPickerWidth - 4 + 3) / (kCompactPickerTile.width + 3)));
  float height = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (size_t i : groups[g].indices)
      if (i < all.size() && brush_matches_filter(all[i].name, filter)) shown[g].push_back(&all[i]);
    if (shown[g].empty()) continue;
    height += 22 + spacing_y;
    // Must stay the same test as in the drawing loop below, or the measured height will not fit
    // what is drawn.
    const bool open = !filter.empty() || !picker.collapsed.contains(groups[g].name);
    if (open) {
      // Division rounded up: with 4 tiles to a row, 9 presets give (9 + 3) / 4 = 3 rows.
      const auto rows = (static_cast<int>(shown[g].size()) + per_row - 1) / per_row;
      height += static_cast<float>(rows) * (kCompactPickerTile.height + 3) + spacing_y;
    }
  }
  if (all.empty()) height = ImGui::GetTextLineHeightWithSpacing();
  // A search without a match leaves only the padding to measure, and the lower bound keeps the
  // area at 64 points or more.
  height = std::clamp(height + 2 * ImGui::GetStyle().WindowPadding.y, 64.0f, 300.0f);
  if (ImGui::BeginChild("##picker-presets", ImVec2(kPickerWidth, height), false)) {
    if (all.empty()) {
      muted_label(i18n::tr("No brush presets"));
      note_last_item_rect("qv-picker-empty");
    }
    for (size_t g = 0; g < groups.size(); ++g) {
      if (shown[g].empty()) continue;
      const std::string& name = groups[g].name;
      const bool open = !filter.empty() || !picker.collapsed.contains(name);
      // The click changes the set, but `open` was read before it, so this frame still draws the
      // state that was measured and the next one shows the change. During a search the click is
      // stored too and shows once the search is cleared.
      if (picker_group_header(name, shown[g].size(), open)) toggle_picker_group(picker, name);
      if (!open) continue;
      ImGui::PushID(name.data(), name.data() + name.size());
      picker_preset_tiles(state, shown[g], current, action);
      ImGui::PopID();
    }
  }
  // ImGui requires this call even when `BeginChild` returned false, so it stands outside the
  // condition.
  ImGui::EndChild();
  note_last_item_rect("qv-picker-presets");
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  return action;
}

std::optional<PickerAction> canvas_brush_popup_content(AppState& state) {
  // `start` stays untouched so that `apply_brush_settings` receives the brush both before and
  // after the edits. It is called before the action is returned, so the host carries out a preset
  // choice after the edits, not before them.
  const paint::BrushSettings start = state.engine.tool_settings.settings;
  paint::BrushSettings edited = start;
  std::optional<PickerAction> action = brush_picker_body(state, edited, state.brush_panels.picker);
  apply_brush_settings(state, start, edited);
  return action;
}

void open_brush_settings(AppState& state) {
  if (state.ui.panels.brush_settings) {
    state.ui.brush_tab = 0;
    return;
  }
  // Without the menu hook the request is dropped silently; a hook that fails has its error shown.
  if (!state.hooks.run_menu) return;
  if (auto a = state.hooks.run_menu(state, "window.panel.brushSettings", nlohmann::json::object()); !a)
    show_command_failure(state, std::move(a.error()));
}

void run_brush_picker_action(AppState& state, const PickerAction& action) {
  const auto fail = [&](std::string text) { show_command_failure(state, std::move(text)); };
  switch (action.kind) {
    case Kind::SelectPreset:
      if (auto a = run_ui_command(state, "tools.setBrush", {{"preset", action.preset}}); !a) fail(std::move(a.error()));
      return;
    case Kind::OpenBrushSettings: return open_brush_settings(state);
    case Kind::NewBrushPreset:
      // The name is worked out from the list as it stands when the action runs, not when the
      // button was drawn.
      if (auto a = run_ui_command(state, kSave, {{"name", new_brush_name(state.engine.brush_presets.presets)}}); !a)
        fail(std::move(a.error()));
      return;
    case Kind::ImportBrushes:
      if (state.hooks.prompt_open_files) state.hooks.prompt_open_files(state);
      return;
  }
}

}  // namespace qv::ui
