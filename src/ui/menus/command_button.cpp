/*
 * Draws icon buttons for commands and tells, under the pointer, why a greyed one cannot run. An
 * enabled command goes to `live_button`; otherwise the toolkit's unavailable button gets a
 * callback that joins tooltip and reason. The `command_reason_tooltip` pair serves controls drawn
 * elsewhere: it asks ImGui about the last item, so call it straight after that control.
 */
#include "ui/menus/command_button.hpp"

#include <imgui.h>

#include "i18n/i18n.hpp"
#include "ui/toolkit/icons.hpp"

namespace qv::ui {

namespace {

Response live_button(std::string_view icon, float size, const std::function<std::string()>& tooltip, bool plain) {
  // The plain button attaches a tooltip of its own, the toggle none when given none: it comes from here.
  const Response r = plain ? icon_button(icon, size, false, "") : icon_toggle_button(icon, size, false, "");
  // An empty function or empty text shows no tooltip; "%s" keeps a percent sign in the text from
  // being read as a format.
  if (r.hovered && tooltip)
    if (const std::string text = tooltip(); !text.empty()) ImGui::SetTooltip("%s", text.c_str());
  return r;
}

// The row's reason; none for a row that is enabled after all.
std::string reason_of(const CommandRow& row) { return row.why ? row.why() : std::string(); }

std::string tooltip_with_reason(const std::function<std::string()>& tooltip, const std::string& why) {
  std::string text = tooltip ? tooltip() : std::string();
  // "Crop" with reason "No document" gives two lines; without a tooltip the reason stands alone,
  // with no blank line above it.
  if (!why.empty()) text.append(text.empty() ? "" : "\n").append(why);
  return text;
}

}  // namespace

Response command_icon_button(const CommandRow& row, std::string_view icon, float size,
                             const std::function<std::string()>& tooltip, bool plain) {
  if (row.enabled) return live_button(icon, size, tooltip, plain);
  // One reference captured, so the toolkit's callback keeps it without allocating.
  const auto text = [&] { return tooltip_with_reason(tooltip, reason_of(row)); };
  // The callback refers to locals of this call, so it must not be kept past it.
  return unavailable_icon_button(icon, size, [&text] { return text(); });
}

Response command_icon_button(const CommandRow& row, std::string_view icon, float size, std::string_view tooltip,
                             bool plain) {
  return command_icon_button(row, icon, size, [tooltip] { return std::string(i18n::tr(tooltip)); }, plain);
}

Response command_icon_button(const MenuState& menus, std::string_view id, std::string_view icon, float size,
                             const std::function<std::string()>& tooltip, bool plain) {
  if (command_enabled(menus, id)) return live_button(icon, size, tooltip, plain);
  const auto text = [&] { return tooltip_with_reason(tooltip, reason_of(command_row(menus, id))); };
  return unavailable_icon_button(icon, size, [&text] { return text(); });
}

void command_reason_tooltip(const MenuState* menus, std::string_view id) {
  // Without this flag ImGui reports a disabled item as not hovered.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const std::string why = menus ? reason_of(command_row(*menus, id)) : needs_command_text(id);
  ImGui::SetTooltip("%s", why.c_str());
}

void command_reason_tooltip(const AppState& state, std::string_view id) {
  // Tested here too, before the menu state is built, though the overload called below tests again.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const MenuState menus = menu_state_of(state);
  command_reason_tooltip(&menus, id);
}

}  // namespace qv::ui
