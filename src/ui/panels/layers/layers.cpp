#include "ui/panels/layers/layers.hpp"

#include <imgui.h>

#include <nlohmann/json.hpp>
#include <string>

#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

void collapse_all_groups(AppState& state) {
  (void)run_ui_command(state, "layer.setExpanded", {{"all", true}, {"expanded", false}});
}

void layers_panel_menu(AppState& state) {
  const bool can_collapse = engine::is_command_available(state.engine, "layer.setExpanded");
  if (ImGui::MenuItem(std::string(i18n::tr("Collapse All Groups")).c_str(), nullptr, false, can_collapse))
    collapse_all_groups(state);
}

}  // namespace qv::ui
