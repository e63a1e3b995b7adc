/*
 * Draws a heading and one clickable row per catalogue command whose id has a given prefix, and
 * does so twice to fill the align and distribute menu. The loop over the catalogue only records
 * the id of a clicked row. The command runs once the loop is over, so the rows of a section are
 * all drawn from one availability state.
 */
#include "ui/tools/align_menu.hpp"

#include <imgui.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

void command_group_section(std::string_view heading, Rgba8 heading_colour, AppState& state, std::string_view prefix) {
  ImGui::PushStyleColor(ImGuiCol_Text, toolkit_colour(heading_colour));
  ImGui::TextUnformatted(std::string(i18n::tr(heading)).c_str());
  ImGui::PopStyleColor();
  // The catalogue is never changed once made, so the entries can be read while the chosen one waits.
  std::optional<std::string> chosen;
  // A prefix that matches no command never builds this state.
  std::optional<MenuState> menus;  // made once a row of the group is drawn
  for (const engine::CommandSpec& spec : state.engine.catalogue->commands) {
    if (!spec.id.starts_with(prefix)) continue;
    if (!menus) menus = menu_state_of(state);
    const CommandRow row = command_row(*menus, spec.id);
    // ImGui shows only the text before "##" but hashes the whole string, so two commands with the
    // same label still get separate ids.
    const std::string label = spec.label + "##" + spec.id;
    if (menu_item(label.c_str(), nullptr, false, row.enabled, row.why)) chosen = spec.id;
    note_last_item_rect("qv-menu-command:" + spec.id);
  }
  if (!chosen) return;
  (void)run_ui_command(state, *chosen, nlohmann::json::object());
  // The command's result is discarded above, so the popup closes after a refusal too.
  ImGui::CloseCurrentPopup();
}

void align_distribute_menu(Rgba8 heading_colour, AppState& state) {
  reserve_content_width(200);
  command_group_section("Align", heading_colour, state, "layer.align.");
  separator_line();
  command_group_section("Distribute", heading_colour, state, "layer.distribute.");
}

}  // namespace qv::ui
