/*
 * Turns what the user does in the preset panels into engine commands. Menus and footer buttons
 * don't change presets: they append a PresetAction to a list, fill a pending command or open a
 * rename. preset_action_command later translates an action into a command id and its JSON
 * parameters, and run_preset_action runs it and shows a failure. Picking a style or a shape
 * branches off to its own routine, since a style is applied at once and a shape first becomes the
 * current shape. Tool presets build their commands directly and share only the drawing helpers
 * with the other lists.
 */
#include "ui/panels/presets/preset_actions.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/hash.hpp"
#include "base/text.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/gestures/names.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_button.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// Marks a rename target as a group rather than a preset. preset_group_menu and run_preset_action
// write it and confirmed_rename strips it, so all three have to keep using the same constant.
constexpr std::string_view kGroupPrefix = "group:";
constexpr std::string_view kToolPresetsKind = "toolPresets";
constexpr std::string_view kToolPresetsEdit = "tool.presets.edit";
constexpr std::string_view kToolPresetsNew = "tool.presets.new";
constexpr float kFooterButton = 24;

// Each row starts with the list's kind, which also keys the remembered selection, and the prefix
// its command ids are built from. run_preset_action compares the kinds "styles" and "shapes"
// literally, so renaming one here alone would send its picks down the general path.
constexpr std::array<PresetListKind, 4> kLists{{
    {"patterns", "pattern.presets", "Create new pattern from the selection", "Patterns"},
    {"gradients", "gradient.presets", "Create new gradient", "Gradients"},
    {"styles", "style.presets", "Create new style from the selected layer", "Styles"},
    {"shapes", "shape.presets", "Create new shape from the current path", "Shapes"},
}};

bool registered(const engine::Catalogue& commands, std::string_view id) {
  return engine::find_command_spec(commands, id) != nullptr;
}

// A translated menu entry that needs `command`; its place is reported under `salt`.
bool command_menu_item(const engine::Catalogue& commands, std::string_view label, std::string_view command,
                       const std::string& salt) {
  // Greyed through the row itself, so that the menu's keys pass over it as they pass a greyed row.
  const bool known = registered(commands, command);
  // ImGui does not show what follows "##" but hashes it into the item's id, so two entries whose
  // translated labels happen to match still stay apart.
  const bool chosen = menu_item((std::string(i18n::tr(label)) + "##" + salt).c_str(), nullptr, false, known,
                                [command] { return needs_command_text(command); });
  note_last_item_rect(salt);
  return chosen && known;
}

// A footer button placed into `row` that runs `command`: live while the catalogue has it and, given
// `menus`, while the menu bar would run it; greyed, the reason under the pointer.
bool command_footer_button(const engine::Catalogue& commands, const MenuState* menus, RightToLeftRow& row,
                           std::string_view icon, std::string_view tooltip, std::string_view command,
                           const std::string& salt) {
  const bool enabled = registered(commands, command) && (!menus || command_enabled(*menus, command));
  // Buttons are placed in call order starting from the row's right end, so the first one a footer
  // asks for is the outermost.
  row.place(kFooterButton, kFooterButton);
  ImGui::BeginDisabled(!enabled);
  ImGui::PushID(salt.c_str());
  const Response r = icon_toggle_button(icon, kFooterButton, false, tooltip);
  ImGui::PopID();
  ImGui::EndDisabled();
  if (!enabled) command_reason_tooltip(menus, command);
  note_widget_rect(salt, r.rect);
  row.space(ImGui::GetStyle().ItemSpacing.x);
  return r.clicked && enabled;
}

// The footer's row: from the cursor's line to the content region's right edge, one button high.
RightToLeftRow footer_row() {
  // Reads the cursor and the remaining width, so it has to run before anything else in the footer
  // moves the cursor.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = at.x + ImGui::GetContentRegionAvail().x;
  const float height = std::max(kFooterButton, ImGui::GetFrameHeight());
  return RightToLeftRow{right, at.y, at.y + height};
}

void end_footer_row(const RightToLeftRow& row, float left) {
  // The buttons were placed by absolute position, so the cursor is brought back to the left edge
  // under the row. The empty item then makes ImGui count that position in the window's content
  // size, which moving the cursor alone does not do.
  ImGui::SetCursorScreenPos(ImVec2(left, row.bottom));
  ImGui::Dummy(ImVec2(0, 0));
}

// The strings go in the order preset, group, name, and those a kind does not use stay empty. A
// swapped pair would still compile, as all three have the same type.
PresetAction action(PresetActionKind kind, std::string preset = {}, std::string group = {},
                    std::string name = {}) {
  return PresetAction{kind, std::move(preset), std::move(group), std::move(name)};
}

// Changes only an ASCII capital in first place: "CustomShape" becomes "customShape", while an
// empty or already lower-case id comes back as it was.
std::string lower_first(std::string_view id) {
  std::string out(id);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

}  // namespace

std::span<const PresetListKind> preset_list_kinds() {
  return kLists;
}

// Matches the kind exactly. The pointer goes into the constant table, so it stays valid and must
// not be freed; a kind outside the table, such as "toolPresets", gives null.
const PresetListKind* find_preset_list_kind(std::string_view kind) {
  for (const PresetListKind& k : kLists)
    if (k.kind == kind) return &k;
  return nullptr;
}

// Several kinds share one id: a drop uses the same command as Apply, and renaming, deleting,
// moving and every group action fall to the default. With "gradient.presets", CreatePreset gives
// "gradient.presets.new" and DeleteGroup gives "gradient.presets.edit".
std::string preset_action_command_id(std::string_view prefix, PresetActionKind kind) {
  switch (kind) {
    case PresetActionKind::CreatePreset:
      return std::string(prefix) + ".new";
    case PresetActionKind::Select:
      return std::string(prefix) + ".select";
    case PresetActionKind::Apply:
    case PresetActionKind::DropOnCanvas:
      return std::string(prefix) + ".apply";
    default:
      return std::string(prefix) + ".edit";
  }
}

// As the edit kinds share one command id, their "action" parameter is what tells them apart.
// Moving preset "p1" to group "Sky" in the styles list gives "style.presets.edit" with {"action":
// "move", "preset": "p1", "to": "Sky"}.
std::pair<std::string, json> preset_action_command(std::string_view prefix, const PresetAction& a) {
  std::string id = preset_action_command_id(prefix, a.kind);
  // Only the picking commands use this key, and patterns name it differently; the edit commands
  // say "preset" for every list.
  const std::string key = prefix == "pattern.presets" ? "pattern" : "preset";
  switch (a.kind) {
    case PresetActionKind::Select:
    case PresetActionKind::Apply:
    case PresetActionKind::DropOnCanvas:
      return {std::move(id), {{key, a.preset}}};
    case PresetActionKind::RenamePreset:
      return {std::move(id), {{"action", "rename"}, {"preset", a.preset}, {"name", a.name}}};
    case PresetActionKind::DeletePreset:
      return {std::move(id), {{"action", "delete"}, {"preset", a.preset}}};
    case PresetActionKind::MovePreset:
      return {std::move(id), {{"action", "move"}, {"preset", a.preset}, {"to", a.group}}};
    case PresetActionKind::RenameGroup:
      return {std::move(id), {{"action", "renameGroup"}, {"group", a.group}, {"name", a.name}}};
    case PresetActionKind::DeleteGroup:
      return {std::move(id), {{"action", "deleteGroup"}, {"group", a.group}}};
    case PresetActionKind::NewGroup:
      return {std::move(id), {{"action", "newGroup"}, {"name", "Group"}}};
    case PresetActionKind::CreatePreset:
      return {std::move(id), json::object()};
  }
  return {std::move(id), json::object()};
}

// Surrounding white space is trimmed first, so a name of spaces alone yields no action and the old
// name stays. A target "group:Nature" becomes a RenameGroup of "Nature"; a target without the
// prefix is taken as a preset's key.
std::optional<PresetAction> confirmed_rename(const PendingRename& rename) {
  const std::string name(base::trim_unicode_space(rename.text));
  if (name.empty()) return std::nullopt;
  if (std::string_view(rename.target).starts_with(kGroupPrefix))
    return action(PresetActionKind::RenameGroup, {}, rename.target.substr(kGroupPrefix.size()), name);
  return action(PresetActionKind::RenamePreset, rename.target, {}, name);
}

// A plain click already applies the style, as every kind that arrives here runs the apply command.
// A drop differs in two ways: it leaves the panel's selection alone and sends no "add", so Shift
// has no effect on it.
void run_style_action(AppState& state, const PresetAction& a, bool shift) {
  json params{{"preset", a.preset}};
  if (a.kind != PresetActionKind::DropOnCanvas) {
    state.preset_panels.preset_selection["styles"] = a.preset;
    params["add"] = shift;
  }
  const UiCommandOutcome out = run_ui_command(state, "style.presets.apply", std::move(params));
  if (!out) show_command_failure(state, out.error());
}

void run_preset_action(AppState& state, std::string_view kind, std::string_view prefix, const PresetAction& a,
                       bool shift) {
  // Only these three kinds leave for the shape and style routines; editing, creating and grouping
  // in those two lists continue below like in the others.
  const bool picks = a.kind == PresetActionKind::Select || a.kind == PresetActionKind::Apply ||
                     a.kind == PresetActionKind::DropOnCanvas;
  if (kind == "shapes" && picks) return run_shape_action(state, a);
  if (kind == "styles" && picks) return run_style_action(state, a, shift);
  // A double-click or a drop picks the preset as a click does, whether or not its command then runs.
  if (picks) state.preset_panels.preset_selection[std::string(kind)] = a.preset;
  auto [id, params] = preset_action_command(prefix, a);
  // A pick whose command the catalogue lacks ends quietly, with the selection already updated.
  // Other kinds go on to run_ui_command, and a failure there is shown.
  if (picks && !registered(*state.engine.catalogue, id)) return;
  const UiCommandOutcome out = run_ui_command(state, id, std::move(params));
  if (!out) {
    show_command_failure(state, out.error());
    return;
  }
  // A new group goes straight into renaming. The name is read from the command's answer, not from
  // the "Group" that was sent: an answer of {"group": "Group 2"} requests a rename with target
  // "group:Group 2" and text "Group 2". An answer without a string there just leaves the group as
  // created.
  if (a.kind != PresetActionKind::NewGroup || !out->is_object()) return;
  const auto group = out->find("group");
  if (group == out->end() || !group->is_string()) return;
  const std::string name = group->get<std::string>();
  state.preset_panels.rename_request =
      PendingRename{std::string(kind), std::string(kGroupPrefix) + name, name};
}

// ---------------------------------------------------------------- Tool Presets

json new_tool_preset_params(uint8_t tool, const ToolOptions& options) {
  // A tool number past the last tool is replaced by 0 before the cast, so the label and name
  // lookups get a value in range.
  const Tool t = static_cast<Tool>(tool < kToolCount ? tool : 0);
  return {{"name", std::string(tool_label(t))},
          {"tool", lower_first(tool_name(t))},
          {"options", {{"toolOptions", serialize_tool_options(options)}}}};
}

void tool_preset_menu(const engine::Catalogue& commands, std::string_view name,
                      std::optional<PendingRename>& rename, PendingCommand& pending) {
  if (command_menu_item(commands, "Rename Tool Preset…", kToolPresetsEdit, "qv-tool-preset-rename")) {
    // Target and starting text are both the name, because tool presets are addressed by name in
    // their commands; preset_menu passes a separate key and name.
    rename = PendingRename{std::string(kToolPresetsKind), std::string(name), std::string(name)};
    ImGui::CloseCurrentPopup();
  }
  if (command_menu_item(commands, "Delete Tool Preset", kToolPresetsEdit, "qv-tool-preset-delete")) {
    pending =
        std::pair{std::string(kToolPresetsEdit), json{{"action", "delete"}, {"preset", std::string(name)}}};
    ImGui::CloseCurrentPopup();
  }
}

void tool_presets_footer(const engine::Catalogue& commands, const std::optional<std::string>& selected,
                         PendingCommand& pending, uint8_t current_tool, const ToolOptions& options,
                         bool& current_tool_only, const MenuState* menus) {
  // command_footer_button takes the gap between buttons from this style value, so the narrower 2
  // must be in force before the first button and popped after the last.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  const float left = ImGui::GetCursorScreenPos().x;
  RightToLeftRow row = footer_row();
  const float box = std::max(14.0f, ImGui::GetTextLineHeight());
  // Centres the checkbox in the row: with a top of 100, a bottom of 124 and a box of 14 it starts
  // at 105.
  ImGui::SetCursorScreenPos(ImVec2(left, (row.top + row.bottom - box) / 2));
  translated_checkbox(current_tool_only, i18n::tr("Current Tool Only"));
  note_last_item_rect("qv-tool-presets-current-only");
  // The button stands on the left of the && so that it is drawn every frame; testing the selection
  // first would make it vanish when nothing is selected. A click without a selection sends
  // nothing.
  if (command_footer_button(commands, menus, row, "trash", "Delete tool preset", kToolPresetsEdit,
                            "qv-tool-presets-delete") &&
      selected)
    pending = std::pair{std::string(kToolPresetsEdit), json{{"action", "delete"}, {"preset", *selected}}};
  if (command_footer_button(commands, menus, row, "plus", "Create new tool preset", kToolPresetsNew,
                            "qv-tool-presets-new"))
    pending = std::pair{std::string(kToolPresetsNew), new_tool_preset_params(current_tool, options)};
  end_footer_row(row, left);
  ImGui::PopStyleVar();
}

// ---------------------------------------------------------------- the shared preset list

void preset_group_menu(const engine::Catalogue& commands, const PresetListKind& list, std::string_view group,
                       std::optional<PendingRename>& rename, PresetActions& actions) {
  // Deleting a group maps to the same command id as renaming one, so this single id decides
  // whether both entries are live.
  const std::string edit = preset_action_command_id(list.prefix, PresetActionKind::RenameGroup);
  const std::string salt = "qv-" + std::string(list.kind) + "-group";
  if (command_menu_item(commands, "Rename Group…", edit, salt + "-rename")) {
    rename = PendingRename{std::string(list.kind), std::string(kGroupPrefix) + std::string(group),
                           std::string(group)};
    ImGui::CloseCurrentPopup();
  }
  if (command_menu_item(commands, "Delete Group", edit, salt + "-delete")) {
    actions.push_back(action(PresetActionKind::DeleteGroup, {}, std::string(group)));
    ImGui::CloseCurrentPopup();
  }
}

// Offers every group except the preset's own, which would be a move to where it already is. The
// index serves as the ImGui id, and skipped entries still count in it.
void move_to_group_menu(std::span<const std::string> groups, std::string_view own_group,
                        std::string_view preset, PresetActions& actions) {
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i] == own_group) continue;
    ImGui::PushID(static_cast<int>(i));
    const bool chosen = menu_item(groups[i].c_str());
    ImGui::PopID();
    note_last_item_rect("qv-move-to:" + groups[i]);
    if (chosen) {
      actions.push_back(action(PresetActionKind::MovePreset, std::string(preset), groups[i]));
      ImGui::CloseCurrentPopup();
    }
  }
}

void preset_menu(const engine::Catalogue& commands, const PresetListKind& list, const PresetRef& preset,
                 std::span<const std::string> groups, std::string_view own_group,
                 std::optional<PendingRename>& rename, PresetActions& actions) {
  const std::string edit = preset_action_command_id(list.prefix, PresetActionKind::RenamePreset);
  const std::string salt = "qv-" + std::string(list.kind) + "-preset";
  if (command_menu_item(commands, "Rename…", edit, salt + "-rename")) {
    rename = PendingRename{std::string(list.kind), preset.key, preset.name};
    ImGui::CloseCurrentPopup();
  }
  if (command_menu_item(commands, "Delete", edit, salt + "-delete")) {
    actions.push_back(action(PresetActionKind::DeletePreset, preset.key));
    ImGui::CloseCurrentPopup();
  }
  // The submenu is left out when it would be empty, for instance when the only group is the
  // preset's own.
  const bool other_group =
      std::any_of(groups.begin(), groups.end(), [&](const std::string& g) { return g != own_group; });
  if (!other_group) return;
  const bool known = registered(commands, edit);
  const bool open = begin_menu((std::string(i18n::tr("Move to")) + "##" + salt + "-move").c_str(), known,
                               [&edit] { return needs_command_text(edit); });
  note_last_item_rect(salt + "-move");
  // ImGui wants EndMenu only after a begin that returned true, so it stays inside this branch.
  if (open) {
    move_to_group_menu(groups, own_group, preset.key, actions);
    ImGui::EndMenu();
  }
}

void preset_list_footer(const engine::Catalogue& commands, const PresetListKind& list,
                        const std::optional<std::string>& selected, PresetActions& actions,
                        const MenuState* menus) {
  const float left = ImGui::GetCursorScreenPos().x;
  RightToLeftRow row = footer_row();
  const std::string edit = preset_action_command_id(list.prefix, PresetActionKind::DeletePreset);
  const std::string create = preset_action_command_id(list.prefix, PresetActionKind::CreatePreset);
  const std::string salt = "qv-" + std::string(list.kind);
  if (command_footer_button(commands, menus, row, "trash", "Delete", edit, salt + "-delete") && selected)
    actions.push_back(action(PresetActionKind::DeletePreset, *selected));
  if (command_footer_button(commands, menus, row, "plus", list.create_tooltip, create, salt + "-new"))
    actions.push_back(action(PresetActionKind::CreatePreset));
  // Making a group is an edit command, so this button is greyed together with Delete and not with
  // the create button.
  if (command_footer_button(commands, menus, row, "folder-plus", "Create new group", edit, salt + "-new-group"))
    actions.push_back(action(PresetActionKind::NewGroup));
  end_footer_row(row, left);
}

// ---------------------------------------------------------------- Shapes

json shape_fill_value(const AppState& state) {
  // With the fill option off the value is JSON null, which still travels in the "fill" parameter.
  if (!state.ui.tool_options.shape_fill) return json();
  const auto byte = [](float v) {
    // NaN and both infinities become 0 before rounding, as lround has no defined result for them;
    // finite values are clamped to 0..1. A colour of 0, 0.5, 0.2 gives the bytes 0, 128, 51 and so
    // "#008033".
    const float c = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    return static_cast<uint8_t>(std::lround(c * 255.0f));
  };
  const auto& fg = state.engine.foreground_color;
  const std::array<uint8_t, 3> rgb{byte(fg[0]), byte(fg[1]), byte(fg[2])};
  return "#" + base::to_hex(rgb);
}

// Gives x, y, width and height in document pixels: a square centred on the drop point, its side
// 0.3 of the document's shorter side but at least 8. A drop at (500, 300) in a 1000 × 600 document
// gives {410, 210, 180, 180}. There is no result without an open document or when the point has no
// place in it.
std::optional<std::array<double, 4>> shape_drop_rect(const AppState& state, float x, float y) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return std::nullopt;
  const auto at = canvas_document_point(state, x, y);
  if (!at) return std::nullopt;
  const double side =
      std::max(0.3 * static_cast<double>(std::min(slot->document->width, slot->document->height)), 8.0);
  return std::array<double, 4>{(*at)[0] - side / 2, (*at)[1] - side / 2, side, side};
}

void run_shape_action(AppState& state, const PresetAction& a) {
  // Set before anything can return, so the shape becomes current even when the place command is
  // missing or fails.
  state.preset_panels.current_shape = a.preset;
  // A click only arms the custom shape tool with this shape and runs no command. Apply and a drop
  // place the shape instead, and they leave the tool and the panel's selection unchanged.
  if (a.kind == PresetActionKind::Select) {
    state.preset_panels.preset_selection["shapes"] = a.preset;
    state.ui.active_tool = static_cast<uint8_t>(Tool::CustomShape);
    return;
  }
  json params{{"preset", a.preset}, {"fill", shape_fill_value(state)}};
  // When no rectangle can be worked out for the drop, the command still runs, just without "rect",
  // exactly as it does for Apply.
  if (a.kind == PresetActionKind::DropOnCanvas)
    if (const auto r = shape_drop_rect(state, a.x, a.y)) {
      json rect = json::array();
      for (double v : *r) rect.push_back(std::isfinite(v) ? json(v) : json());
      params["rect"] = std::move(rect);
    }
  constexpr std::string_view kPlace = "shape.presets.place";
  if (!registered(*state.engine.catalogue, kPlace)) {
    say_status(state.ui, i18n::phrase("needs `{id}`", {{"id", i18n::name_phrase(kPlace)}}), true);
    return;
  }
  const UiCommandOutcome out = run_ui_command(state, kPlace, std::move(params));
  if (!out) show_command_failure(state, out.error());
}

}  // namespace qv::ui
