#include "ui/menus/window_rows.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <nlohmann/json.hpp>
#include <utility>

#include "ui/toolkit/json_fields.hpp"

namespace qv::ui {

namespace {

using Flag = bool ExtraPanels::*;

constexpr std::array<std::pair<std::string_view, Flag>, 9> kWindowFlags{{
    {"window.panel.notes", &ExtraPanels::notes},
    {"window.panel.measurementLog", &ExtraPanels::measurement_log},
    {"window.panel.modifierKeys", &ExtraPanels::modifier_keys},
    {"window.panel.glyphs", &ExtraPanels::glyphs},
    {"type.panels.glyphs", &ExtraPanels::glyphs},
    {"window.panel.styles", &ExtraPanels::styles},
    {"window.panel.shapes", &ExtraPanels::shapes},
    {"window.panel.toolPresets", &ExtraPanels::tool_presets},
    {"window.panel.cloneSource", &ExtraPanels::clone_source},
}};

// The Type Styles window's tab a row shows: 0 character, 1 paragraph.
std::optional<uint8_t> type_styles_tab(std::string_view id) {
  if (id == "window.panel.characterStyles" || id == "type.panels.characterStyles") return 0;
  if (id == "window.panel.paragraphStyles" || id == "type.panels.paragraphStyles") return 1;
  return std::nullopt;
}

Flag window_flag(std::string_view id) {
  for (const auto& [row, flag] : kWindowFlags)
    if (row == id) return flag;
  return nullptr;
}

}  // namespace

bool is_panel_window_row(std::string_view id) {
  return window_flag(id) || type_styles_tab(id) || id == "window.panel.timeline";
}

MenuItemOutcome toggle_panel_window(UiState& ui, std::string_view id, const nlohmann::json& params) {
  bool open = false;
  const auto show = params.is_object() ? params.find("show") : params.end();
  if (const Flag flag = window_flag(id)) {
    open = ui.extra.*flag = show != params.end() && show->is_boolean() ? show->get<bool>() : !(ui.extra.*flag);
  } else if (const auto tab = type_styles_tab(id)) {
    ExtraPanels& x = ui.extra;
    open = !(x.type_styles && x.type_styles_tab == *tab);
    x.type_styles = open;
    if (open) x.type_styles_tab = *tab;
  } else if (id == "window.panel.timeline") {
    open = ui.timeline_visible = !ui.timeline_visible;
    if (!open) ui.timeline_playing = false;
  } else {
    return MenuItemOutcome::declined();
  }
  return MenuItemOutcome::ok(nlohmann::json{{"open", open}, {"visible", open}});
}

bool is_workspace_window_command(std::string_view id) {
  static constexpr std::array<std::string_view, 7> kIds = {
      "window.workspace.select",      "window.panel.modifierKeys",     "view.show.showExtrasOptions",
      "view.pixelAspectRatio.custom", "window.workspace.newWorkspace", "window.workspace.lockWorkspace",
      "window.workspace.deleteWorkspace"};
  return std::find(kIds.begin(), kIds.end(), id) != kIds.end();
}

namespace {

// `picked`: the fields the command takes, each passed as it is or as null when absent, so the command's
// own checks name it; none: the whole field map (internal fields left out).
struct OptionKind {
  std::string_view kind, title, command;
  std::span<const std::string_view> picked;
};
constexpr std::array<std::string_view, 1> kNameField{"name"};
constexpr std::array<std::string_view, 2> kRatioFields{"name", "ratio"};
constexpr std::array<OptionKind, 5> kOptionKinds{{
    {"newWorkspace", "New Workspace", "window.workspace.newWorkspace", {}},
    {"deleteWorkspace", "Delete Workspace", "window.workspace.deleteWorkspace", kNameField},
    {"customPar", "Save Pixel Aspect Ratio", "view.pixelAspectRatio.custom", kRatioFields},
    {"preview32", "32-bit Preview Options", "view.thirtyTwoBitPreviewOptions", {}},
    {"extrasOptions", "Show Extras Options", "view.show.showExtrasOptions", {}},
}};

const OptionKind* option_kind(std::string_view kind) {
  const auto it = std::find_if(kOptionKinds.begin(), kOptionKinds.end(), [&](const OptionKind& k) { return k.kind == kind; });
  return it != kOptionKinds.end() ? &*it : nullptr;
}

}  // namespace

void open_option_window(UiState& ui, std::string kind, nlohmann::json fields) {
  ui.option_window = UiState::OptionWindow{std::move(kind), fields.is_object() ? std::move(fields) : nlohmann::json::object()};
}

std::string_view option_window_title(std::string_view kind) {
  const OptionKind* k = option_kind(kind);
  return k && k->kind != "extrasOptions" ? k->title : kOptionKinds.back().title;
}

std::optional<std::pair<std::string, nlohmann::json>> option_window_command(std::string_view kind,
                                                                            const nlohmann::json& fields) {
  const OptionKind* k = option_kind(kind);
  if (!k || !fields.is_object()) return std::nullopt;
  if (k->picked.empty()) return std::pair{std::string(k->command), dialog_params_from_fields(fields)};
  nlohmann::json params = nlohmann::json::object();
  for (const std::string_view name : k->picked) {
    const auto it = fields.find(std::string(name));
    params[std::string(name)] = it != fields.end() ? *it : nlohmann::json();
  }
  return std::pair{std::string(k->command), std::move(params)};
}

}  // namespace qv::ui
