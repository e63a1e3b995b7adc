#include "ui/menus/window_rows.hpp"

#include <array>
#include <utility>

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

MenuItemOutcome toggle_panel_window(UiState& ui, std::string_view id) {
  bool open = false;
  if (const Flag flag = window_flag(id)) {
    open = ui.extra.*flag = !(ui.extra.*flag);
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
  return MenuItemOutcome::ok(nlohmann::json{{"open", open}});
}

}  // namespace qv::ui
