#include "ui/panels/brushes/compact_picker.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/brushes/brush_page_controls.hpp"
#include "ui/panels/brushes/brush_settings_window.hpp"
#include "ui/panels/brushes/brush_tiles.hpp"
#include "ui/panels/brushes/brushes_tab.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/tools/brush.hpp"

namespace qv::ui {

namespace {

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
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + 24));
  ImGui::Dummy(ImVec2(0, 0));
}

void picker_preset_tiles(AppState& state, std::span<const paint::BrushPreset* const> presets,
                         const paint::BrushSettings& current, std::optional<PickerAction>& action) {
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
    const bool chosen = brush_matches(preset.brush, current);
    ImGui::PushID(static_cast<int>(i));
    const Response tile = brush_tile(state, kCompactPickerTile, preset.name, key, preset.brush, chosen, false);
    note_widget_rect("qv-picker-tile:" + preset.name, tile.rect);
    if (tile.clicked) set_action(action, Kind::SelectPreset, preset.name);
    brush_preset_context_menu(state, preset, state.engine.brush_presets.presets, menu_actions);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  run_preset_actions(state, menu_actions);
}

std::optional<PickerAction> compact_brush_picker(AppState& state, paint::BrushSettings& edited, std::string& search) {
  const ThemePalette& p = theme_palette();
  std::optional<PickerAction> action;
  ImGui::BeginGroup();
  ImGui::PushItemWidth(kPickerWidth);
  ImGui::Dummy(ImVec2(kPickerWidth, 0));
  picker_size_field(edited.size);
  ImGui::SetNextItemWidth(kPickerWidth);
  brush_size_log_slider(edited.size, 5000, "picker-size-slider");
  {
    float hardness = std::isfinite(edited.hardness) ? edited.hardness * 100.0f : 100.0f;
    ImGui::TextUnformatted(std::string(i18n::tr("Hardness")).c_str());
    ImGui::SameLine(80);
    ImGui::SetNextItemWidth(kPickerWidth - 80);
    if (ImGui::SliderFloat("##picker-hardness", &hardness, 0, 100, "%.0f%%", ImGuiSliderFlags_AlwaysClamp))
      edited.hardness = std::round(hardness) / 100.0f;
  }
  separator_line();
  // The search row: the icon, the filter, the buttons.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  paint_icon("search", row.x, row.y + 5, 14, p.text_secondary);
  ImGui::SetCursorScreenPos(ImVec2(row.x + 14 + 20, row.y));
  // 210 points, less what the three buttons at the row's end need of the picker's width.
  ImGui::SetNextItemWidth(std::min(210.0f, kPickerWidth - 14 - 20 - 3 * 24 - 2 * 2 - 8));
  std::array<char, 256> buffer{};
  search.copy(buffer.data(), buffer.size() - 1);
  if (ImGui::InputTextWithHint("##picker-search", std::string(i18n::tr("Search Brushes")).c_str(), buffer.data(),
                               buffer.size()))
    search = buffer.data();
  ImGui::SetCursorScreenPos(row);
  ImGui::BeginGroup();
  picker_search_buttons(action, command_registered(state, kSave));
  ImGui::EndGroup();
  // The presets, group by group.
  const auto& all = state.engine.brush_presets.presets;
  const paint::BrushSettings& current = state.engine.tool_settings.settings;
  if (ImGui::BeginChild("##picker-presets", ImVec2(kPickerWidth, 240), false)) {
    std::vector<std::string_view> groups;
    for (const paint::BrushPreset& preset : all)
      if (std::find(groups.begin(), groups.end(), preset.group) == groups.end()) groups.push_back(preset.group);
    std::vector<const paint::BrushPreset*> shown;
    for (std::string_view g : groups) {
      shown.clear();
      for (const paint::BrushPreset& preset : all)
        if (preset.group == g && brush_matches_filter(preset.name, search)) shown.push_back(&preset);
      if (shown.empty()) continue;
      ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(p.text_secondary));
      ImGui::TextUnformatted(brush_group_label(g).c_str());
      ImGui::PopStyleColor();
      ImGui::PushID(g.data(), g.data() + g.size());
      picker_preset_tiles(state, shown, current, action);
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  return action;
}

std::optional<PickerAction> canvas_brush_popup_content(AppState& state) {
  const paint::BrushSettings start = state.engine.tool_settings.settings;
  paint::BrushSettings edited = start;
  std::optional<PickerAction> action = compact_brush_picker(state, edited, state.brush_panels.picker_search);
  apply_brush_settings(state, start, edited);
  return action;
}

void brush_preset_actions(AppState& state, const PickerAction& action) {
  const auto fail = [&](std::string text) { state.ui.status_message = std::move(text); };
  switch (action.kind) {
    case Kind::SelectPreset:
      if (auto a = run_ui_command(state, "tools.setBrush", {{"preset", action.preset}}); !a) fail(std::move(a.error()));
      return;
    case Kind::OpenBrushSettings:
      // An open window only turns to its first tab; a closed one opens through its Window row.
      if (state.ui.panels.brush_settings) {
        state.ui.brush_tab = 0;
      } else if (state.hooks.run_menu) {
        if (auto a = state.hooks.run_menu(state, "window.panel.brushSettings", nlohmann::json::object()); !a)
          fail(std::move(a.error()));
      }
      return;
    case Kind::NewBrushPreset:
      if (auto a = run_ui_command(state, kSave, {{"name", new_brush_name(state.engine.brush_presets.presets)}}); !a)
        fail(std::move(a.error()));
      return;
    case Kind::ImportBrushes:
      if (state.hooks.prompt_open_files) state.hooks.prompt_open_files(state);
      return;
  }
}

}  // namespace qv::ui
