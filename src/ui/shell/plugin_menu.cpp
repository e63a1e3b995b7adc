#include "ui/shell/plugin_menu.hpp"

#include "plugin/params.hpp"
#include "plugin/registry.hpp"
#include "ui/dialogs/command/command_dialog.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/menus/plugin_items.hpp"

namespace qv::ui {

using nlohmann::json;

std::optional<base::expected<json, std::string>> run_plugin_menu_command(AppState& state, std::string_view id,
                                                                        const json& params) {
  // "plugin.install" is not handled here: chosen bare, the menu asks for the module with the file browser.
  const bool given = params.is_object() && !params.empty();
  if (!id.starts_with(kPluginFilterPrefix)) return std::nullopt;

  const std::string plugin_id(id.substr(kPluginFilterPrefix.size()));
  // The reference lives to the end of this call only; a stale row names a plug-in that has gone.
  const plugin::PluginRef plugin = plugin::find_plugin(plugin_id);
  if (!plugin) {
    // The id comes from a row or a client: bytes that are no UTF-8 are shown replaced, never refused.
    return base::unexpected("no plug-in " + json(plugin_id).dump(-1, ' ', false, json::error_handler_t::replace) +
                            " is installed");
  }
  const plugin::PluginManifest& manifest = plugin->manifest;
  if (given || manifest.params.empty()) {
    json run = params.is_object() ? params : json::object();
    run["id"] = plugin_id;
    return run_ui_command(state, "plugin.run", std::move(run));
  }
  const uint64_t dialog = open_spec_command_dialog(state, "plugin.run", manifest.name,
                                                   plugin::plugin_args_synopsis(manifest.params),
                                                   json{{"id", plugin_id}});
  return json{{"dialog", dialog}};
}

}  // namespace qv::ui
