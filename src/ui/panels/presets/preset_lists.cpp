#include "ui/panels/presets/preset_lists.hpp"

#include <imgui.h>

#include <string>
#include <utility>

#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kToolPresetsKind = "toolPresets";

// Lets the field's text grow as it is typed, so a long name is never cut to a buffer's size.
int grow_text(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

void muted_line(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(theme_palette().text_secondary));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// The footer sits at the bottom of the body when there is room, under the list otherwise.
void move_to_footer() {
  const float footer = std::max(24.0f, ImGui::GetFrameHeight()) + ImGui::GetStyle().ItemSpacing.y;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float bottom = ImGui::GetWindowPos().y + ImGui::GetWindowContentRegionMax().y;
  if (bottom - footer > at.y) ImGui::SetCursorScreenPos(ImVec2(at.x, bottom - footer));
  separator_line();
}

}  // namespace

std::vector<PresetGroupView> preset_list_groups(const engine::Engine& engine, std::string_view kind) {
  std::vector<PresetGroupView> out;
  if (kind == "gradients") {
    for (const doc::GradientPresetGroup& g : engine.gradient_library) {
      PresetGroupView& v = out.emplace_back(PresetGroupView{g.name, {}});
      for (const doc::GradientPreset& p : g.presets) v.presets.push_back({p.name, p.name});
    }
  } else if (kind == "patterns") {
    PresetGroupView v;
    for (const doc::Pattern& p : engine.patterns) v.presets.push_back({p.id, p.name});
    if (!v.presets.empty()) out.push_back(std::move(v));
  } else if (kind == "shapes") {
    PresetGroupView v;
    for (const engine::CustomShape& s : engine.custom_shapes) v.presets.push_back({s.name, s.name});
    if (!v.presets.empty()) out.push_back(std::move(v));
  }
  return out;
}

std::optional<PresetAction> preset_rename_row(std::optional<PendingRename>& rename, std::string_view kind) {
  if (!rename || rename->kind != kind) return std::nullopt;
  // Focus the field once for each rename that opens, not every frame (the user may click away).
  static std::string focused;
  const std::string key = rename->kind + "\n" + rename->target;
  if (focused != key) {
    focused = key;
    ImGui::SetKeyboardFocusHere();
  }
  const std::string salt = "qv-rename-" + std::string(kind);
  ImGui::SetNextItemWidth(-FLT_MIN);
  const bool entered =
      ImGui::InputText(("##" + salt).c_str(), rename->text.data(), rename->text.capacity() + 1,
                       ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackResize, grow_text,
                       &rename->text);
  note_last_item_rect(salt);
  const bool cancelled = ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGuiKey_Escape);
  const bool left = ImGui::IsItemDeactivated();
  if (cancelled || (left && !entered && ImGui::IsKeyPressed(ImGuiKey_Escape))) {
    rename.reset();
    focused.clear();
    return std::nullopt;
  }
  if (!entered && !left) return std::nullopt;
  const PendingRename done = std::move(*rename);
  rename.reset();
  focused.clear();
  return confirmed_rename(done);
}

void tool_presets_panel(AppState& state) {
  PresetPanels& panels = state.preset_panels;
  const engine::Catalogue& commands = *state.engine.catalogue;
  PendingCommand& pending = panels.tool_presets_command;
  pending.reset();
  // The engine keeps no tool presets yet: the list is empty, so no selection can stand.
  panels.selected_tool_preset.reset();
  muted_line(i18n::tr("No tool presets"));
  if (auto renamed = preset_rename_row(panels.rename, kToolPresetsKind))
    pending = std::pair{std::string("tool.presets.edit"),
                        nlohmann::json{{"action", "rename"}, {"preset", renamed->preset}, {"name", renamed->name}}};
  move_to_footer();
  tool_presets_footer(commands, panels.selected_tool_preset, pending, state.ui.active_tool, state.ui.tool_options,
                      panels.current_tool_only);
  if (!pending) return;
  auto [id, params] = std::move(*pending);
  pending.reset();
  const UiCommandOutcome out = run_ui_command(state, id, std::move(params));
  if (!out) {
    show_command_failure(state, out.error());
    return;
  }
  if (id == "tool.presets.new" && out->is_object())
    if (const auto name = out->find("name"); name != out->end() && name->is_string())
      panels.selected_tool_preset = name->get<std::string>();
}

void preset_list_panel(AppState& state, std::string_view kind) {
  const PresetListKind* list = find_preset_list_kind(kind);
  if (!list) return;
  PresetPanels& panels = state.preset_panels;
  const engine::Catalogue& commands = *state.engine.catalogue;
  const std::vector<PresetGroupView> groups = preset_list_groups(state.engine, kind);
  std::vector<std::string> group_names;
  for (const PresetGroupView& g : groups)
    if (!g.name.empty()) group_names.push_back(g.name);

  // A selection whose preset went away is dropped.
  std::optional<std::string> selected;
  if (auto it = panels.selected_preset.find(kind); it != panels.selected_preset.end()) {
    for (const PresetGroupView& g : groups)
      for (const PresetRef& p : g.presets)
        if (p.key == it->second) selected = p.key;
    if (!selected) panels.selected_preset.erase(it);
  }

  PresetActions actions;
  ImGui::PushID(list->kind.data(), list->kind.data() + list->kind.size());
  if (groups.empty()) muted_line(i18n::tr("No presets"));
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    const PresetGroupView& g = groups[gi];
    ImGui::PushID(static_cast<int>(gi));
    if (!g.name.empty()) {
      ImGui::TextUnformatted(g.name.c_str());
      if (ImGui::BeginPopupContextItem("group-menu")) {
        preset_group_menu(commands, *list, g.name, panels.rename, actions);
        ImGui::EndPopup();
      }
    }
    for (size_t pi = 0; pi < g.presets.size(); ++pi) {
      const PresetRef& p = g.presets[pi];
      ImGui::PushID(static_cast<int>(pi));
      if (ImGui::Selectable(p.name.c_str(), selected == p.key)) {
        selected = p.key;
        panels.selected_preset[std::string(kind)] = p.key;
      }
      if (ImGui::BeginPopupContextItem("preset-menu")) {
        preset_menu(commands, *list, p, group_names, g.name, panels.rename, actions);
        ImGui::EndPopup();
      }
      ImGui::PopID();
    }
    ImGui::PopID();
  }
  if (auto renamed = preset_rename_row(panels.rename, kind)) actions.push_back(std::move(*renamed));
  move_to_footer();
  preset_list_footer(commands, *list, selected, actions);
  ImGui::PopID();
  for (const PresetAction& a : actions) run_preset_action(state, kind, list->prefix, a);
}

}  // namespace qv::ui
