#include "ui/dialogs/preferences/preference_lists.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/preferences/preferences.hpp"
#include "ui/toolkit/choice_combo.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 3> kKinds{"brushes", "customShapes", "patterns"};
constexpr std::array<std::string_view, 3> kKindLabels{"Brushes", "Custom Shapes", "Patterns"};
constexpr std::string_view kManager = "edit.presets.presetManager";

std::string text_of(const json& fields, const char* key, std::string fallback) {
  auto it = fields.find(key);
  return it != fields.end() && it->is_string() ? it->get<std::string>() : std::move(fallback);
}

// The selected index as the field holds it: a non-negative integer, else 0.
uint64_t index_of(const json& fields) {
  auto it = fields.find("selected");
  if (it == fields.end() || !it->is_number_integer()) return 0;
  return it->is_number_unsigned() ? it->get<uint64_t>() : static_cast<uint64_t>(std::max<int64_t>(0, it->get<int64_t>()));
}

template <class List>
std::vector<std::string> names_of(const List& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(e.name);
  return out;
}

void run_manager(AppState& state, json params) {
  if (const UiCommandOutcome out = run_ui_command(state, kManager, std::move(params)); !out)
    show_command_failure(state, out.error());
}

}  // namespace

void toolbar_tools_grid(const std::function<void()>& rows) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(16, 4));
  if (ImGui::BeginTable("toolbar-tools", 2, ImGuiTableFlags_SizingFixedFit)) {
    if (rows) rows();
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void menu_items_grid(const std::function<void(std::string& scratch)>& rows) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 3));
  if (ImGui::BeginTable("menu-items", 3, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
    std::string scratch;
    if (rows) rows(scratch);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void preset_manager_list(std::span<const std::string> names, uint64_t& selected, json& fields, Rgba8 hint) {
  if (names.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(hint));
    ImGui::TextUnformatted(std::string(i18n::tr("No presets of this type.")).c_str());
    ImGui::PopStyleColor();
    note_last_item_rect("qv-preset-manager-empty");
    return;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // The label's own text may hold "##"; the id is the index's, so it is shown whole.
    const std::string label = names[i].empty() ? std::string(" ") : names[i];
    const bool clicked = ImGui::Selectable((label + "###row").c_str(), selected == i);
    note_last_item_rect("qv-preset-manager-row." + std::to_string(i));
    ImGui::PopID();
    if (clicked) {
      selected = i;
      fields["newName"] = names[i];
    }
  }
}

std::span<const std::string_view> preset_manager_kinds() { return kKinds; }

std::vector<std::string> preset_manager_names(const AppState& state, std::string_view kind) {
  const engine::Engine& e = state.engine;
  if (kind == "brushes") return names_of(e.brush_presets.presets);
  if (kind == "customShapes") return names_of(e.custom_shapes);
  if (kind == "patterns") return names_of(e.patterns);
  return {};
}

uint64_t open_preset_manager_dialog(AppState& state) {
  return open_prefs_ui_dialog(state, "presets", i18n::tr("Preset Manager"),
                              json{{"kind", "brushes"}, {"selected", 0}, {"newName", ""}});
}

void preset_kind_picker(std::string& kind) {
  static constexpr std::array<StaticChoice, 3> kKindChoices{
      {{kKinds[0], kKindLabels[0]}, {kKinds[1], kKindLabels[1]}, {kKinds[2], kKindLabels[2]}}};
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(i18n::tr("Preset Type")).c_str());
  ImGui::SameLine();
  std::string_view shown = kind;
  if (choice_combo_static("preset-kind", shown, kKindChoices, 180)) kind = std::string(shown);
  note_last_item_rect("qv-preset-manager-kind");
}

void preset_manager_actions(AppState& state, std::string& new_name, uint64_t selected,
                            std::span<const std::string> names, std::string_view kind) {
  std::array<char, 256> buffer{};
  new_name.copy(buffer.data(), buffer.size() - 1);
  ImGui::SetNextItemWidth(200);
  if (ImGui::InputText("##preset-manager-name", buffer.data(), buffer.size())) new_name = buffer.data();
  // Return in the name field renames, as the button does, and is the field's: the manager stays open with
  // the new name shown rather than closing on the typed name unused. With no name to give (blank, or no
  // preset) it is the window's OK.
  const bool entered = ImGui::IsItemDeactivated() && toolkit_key_pressed(ToolkitKey::Enter);
  note_last_item_rect("qv-preset-manager-name");
  const bool any = selected < names.size();
  const bool nameable = any && !base::trim_unicode_space(new_name).empty();
  if (entered && nameable) keep_enter_from_window();
  ImGui::SameLine();
  ImGui::BeginDisabled(!nameable);
  const bool rename = secondary_button(i18n::tr("Rename"), 0).clicked || (entered && nameable);
  ImGui::EndDisabled();
  note_last_item_rect("qv-preset-manager-rename");
  ImGui::SameLine();
  ImGui::BeginDisabled(!any);
  const bool remove = secondary_button(i18n::tr("Delete"), 0).clicked;
  ImGui::EndDisabled();
  note_last_item_rect("qv-preset-manager-delete");
  // Brush libraries come in through the Open dialog: the file path knows .abr and imports it into
  // the brush presets, as a dropped library is.
  if (kind == "brushes") {
    ImGui::SameLine();
    const bool can_load = static_cast<bool>(state.hooks.prompt_open_files);
    ImGui::BeginDisabled(!can_load);
    const bool load = secondary_button(i18n::tr("Load\u2026"), 0).clicked;
    ImGui::EndDisabled();
    note_last_item_rect("qv-preset-manager-load");
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", std::string(i18n::tr(can_load ? std::string_view("Import Dorarezoz brushes (.abr)")
                                                                : std::string_view("Opening files is not available here")))
                                  .c_str());
    if (load && can_load) state.hooks.prompt_open_files(state);
  }
  // The list is read again next frame, so a rename or delete shows there; the selection and the typed
  // name stay as they were (past the end after deleting the last preset, which disables both buttons).
  if (rename && any)
    run_manager(state, {{"action", "rename"}, {"kind", kind}, {"index", selected}, {"newName", new_name}});
  if (remove && any) run_manager(state, {{"action", "delete"}, {"kind", kind}, {"index", selected}});
}

void preset_manager_page(AppState& state, json& fields, float body_height) {
  if (!fields.is_object()) return;
  std::string kind = text_of(fields, "kind", "brushes");
  preset_kind_picker(kind);
  // Read straight from the engine's lists: polling the manager's command every frame would log it.
  const std::vector<std::string> names = preset_manager_names(state, kind);
  uint64_t selected = index_of(fields);
  const float controls = 2 * ImGui::GetFrameHeightWithSpacing() + 8;
  const float list_height = std::clamp(body_height - controls - 30, 60.0f, 260.0f);
  if (ImGui::BeginChild("preset-list", ImVec2(0, list_height), true))
    preset_manager_list(names, selected, fields, theme_palette().text_faint);
  ImGui::EndChild();
  std::string new_name = text_of(fields, "newName", "");
  preset_manager_actions(state, new_name, selected, names, kind);
  fields["kind"] = kind;
  fields["selected"] = selected;
  fields["newName"] = std::move(new_name);
}

uint64_t open_presets_io_dialog(AppState& state) {
  return open_prefs_ui_dialog(state, "presetsIO", i18n::tr("Export/Import Presets"),
                              json{{"action", "export"}, {"brushes", true}, {"customShapes", true}});
}

void presets_io_page(json& fields) {
  if (!fields.is_object()) return;
  static constexpr std::array<StaticChoice, 2> kActions{{{"export", "Export Presets"}, {"import", "Import Presets"}}};
  // Patterns travel with the document, not in a preset bundle, so they have no box here.
  static constexpr std::array<std::pair<const char*, std::string_view>, 2> kMoved{
      {{"brushes", "Brushes"}, {"customShapes", "Custom Shapes"}}};
  const std::string stored = text_of(fields, "action", "export");
  std::string_view action = stored;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(std::string(i18n::tr("Action")).c_str());
  ImGui::SameLine();
  (void)choice_combo_static("presets-io", action, kActions, 180);
  note_last_item_rect("qv-presets-io-action");
  fields["action"] = std::string(action);
  for (const auto& [key, label] : kMoved) {
    auto it = fields.find(key);
    bool ticked = it == fields.end() || !it->is_boolean() || it->get<bool>();
    (void)translated_checkbox(ticked, i18n::tr(label));
    note_last_item_rect("qv-presets-io." + std::string(key));
    fields[key] = ticked;
  }
}

}  // namespace qv::ui
