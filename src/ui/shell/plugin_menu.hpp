// The menu commands of the plug-in rows under Filter › Plug-ins: "plugin.filter.<id>" runs that plug-in,
// asking for its parameters first when it declares some and none were given. Install Plug-in is an
// asking row of the menus (menu_items.cpp): it opens the file browser for the module.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// Nothing for any other id (the caller goes on down its chain). Otherwise {"dialog": id} for the
// parameter dialog opened, the result of "plugin.run", or an error text: `no plug-in "<id>" is
// installed` for an id the registry does not hold, else the run's own error.
std::optional<base::expected<nlohmann::json, std::string>> run_plugin_menu_command(AppState& state,
                                                                                   std::string_view id,
                                                                                   const nlohmann::json& params);

}  // namespace qv::ui
