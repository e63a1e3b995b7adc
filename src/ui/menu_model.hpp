// The menu model: the flat list of rows the menus show, merged from the static and core tables and the
// catalogue's commands that declare a menu path, with the current enabled flags, check marks and recent
// files and the user's customisation (shortcut overrides, hidden rows, row colours). Rebuilt, never
// updated; texts stay English and are translated when drawn.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "prefs/preferences.hpp"
#include "ui/menu_state.hpp"

namespace qv::ui {

struct MenuItem {
  std::string id;  // "---" for a separator
  std::string label;
  std::vector<std::string> path;
  std::optional<std::string> shortcut;
  std::optional<std::string> colour;  // only while showMenuColors is on
  bool enabled = false;
  CheckState checked = CheckState::None;
};

// Inserts the rows of installed filter plug-ins after the row "plugin.install".
using PluginRowsFn = std::function<void(std::vector<MenuItem>&)>;

std::vector<MenuItem> build_menu_items(const MenuState& state, const prefs::Preferences& preferences,
                                       const PluginRowsFn& add_plugin_menu_items = {});

// The rows of one menu bar title, in order (the rows whose first path element is `title`).
std::vector<const MenuItem*> menu_rows_of(const std::vector<MenuItem>& items, std::string_view title);

}  // namespace qv::ui
