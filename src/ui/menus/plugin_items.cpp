/*
 * Builds the rows for the installed filter plug-ins in a list of their own, then moves them into
 * the menu in one insertion before the install row. The list of plug-ins comes from a callback in
 * the menu state, which may be unset, and is asked for only once an install row is found. One
 * availability answer, taken before the loop, enables or disables all plug-in rows alike.
 */
#include "ui/menus/plugin_items.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "engine/dispatch.hpp"
#include "ui/menus/menu_table.hpp"

namespace qv::ui {

void add_plugin_menu_items(const MenuState& state, std::vector<MenuItem>& items) {
  const auto install =
      std::find_if(items.begin(), items.end(), [](const MenuItem& item) { return item.id == kPluginInstallId; });
  if (install == items.end() || !state.installed_plugins) return;
  const std::vector<InstalledPlugin> plugins = state.installed_plugins();
  if (plugins.empty()) return;

  // The model's paths stay English; they are translated when drawn, like the install row's own.
  static const MenuPath kPath{"Filter", "Plug-ins"};
  static constexpr std::string_view kEllipsis = "\u2026";
  const bool runnable = engine::is_command_available(*state.engine, "plugin.run");
  std::vector<MenuItem> rows;
  rows.reserve(plugins.size() + 1);
  for (const InstalledPlugin& plugin : plugins) {
    MenuItem& row = rows.emplace_back();
    row.id = std::string(kPluginFilterPrefix) + plugin.id;
    row.label = plugin.name;
    if (plugin.declares_params && !plugin.name.ends_with(kEllipsis)) row.label += kEllipsis;
    row.path = kPath;
    row.enabled = runnable;
  }
  MenuItem& separator = rows.emplace_back();
  separator.id = separator.label = std::string(kSeparatorId);
  separator.path = kPath;
  // `install` still points at its row because nothing has changed `items` since the search; the
  // insertion may invalidate it, so it can't be used afterwards.
  items.insert(install, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

}  // namespace qv::ui
