// The rows of the installed filter plug-ins under Filter › Plug-ins: one per plug-in, which runs it (or
// asks for its parameters first), then a separator, above the row that installs a plug-in.
#pragma once

#include <string_view>
#include <vector>

#include "ui/menus/model.hpp"
#include "ui/state/menu_state.hpp"

namespace qv::ui {

inline constexpr std::string_view kPluginFilterPrefix = "plugin.filter.";
inline constexpr std::string_view kPluginInstallId = "plugin.install";

// Inserts a row "plugin.filter.<id>" per plug-in of `state.installed_plugins` (its name, with "…" when it
// declares parameters and the name has none yet; enabled while "plugin.run" is available) and a
// disabled separator after them, in front of the first "plugin.install" row. Without that row, or
// without plug-ins, `items` stays as it is.
void add_plugin_menu_items(const MenuState& state, std::vector<MenuItem>& items);

}  // namespace qv::ui
