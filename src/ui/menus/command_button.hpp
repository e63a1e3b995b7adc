// A panel's icon button that runs one command, judged as the menu bar judges that command's row, so a
// button never looks live where the menu row is greyed, nor says less than the row about why.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/menus/availability.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// Live while `row` is enabled (`icon_toggle_button`, or with `plain` `icon_button`, the look of a row of
// plain buttons that Return presses when ringed); otherwise unavailable, taking no click, the tooltip
// with the row's reason under it. The tooltip (translated) and the reason are made only while the
// pointer is over the button. The caller's rules that only its panel knows (a path to act on, ...) go
// into `row` before.
Response command_icon_button(const CommandRow& row, std::string_view icon, float size,
                             const std::function<std::string()>& tooltip, bool plain = false);
// The same with a tooltip given in English, translated here.
Response command_icon_button(const CommandRow& row, std::string_view icon, float size, std::string_view tooltip,
                             bool plain = false);
// The button of command `id` alone, enabled exactly as the menu bar enables its row (`command_enabled`),
// greyed with the reason `command_row` gives. Nothing is built for the reason until it shows, so a frame
// that draws the button, live or greyed, allocates nothing.
Response command_icon_button(const MenuState& menus, std::string_view id, std::string_view icon, float size,
                             const std::function<std::string()>& tooltip, bool plain = false);

// The tooltip of a control of command `id` just drawn greyed (a text button, a field, a slider): the
// reason the command's menu row gives, made only while the pointer is over it; without `menus` (a body
// drawn without the frame's menu state) the command it needs.
void command_reason_tooltip(const MenuState* menus, std::string_view id);
// The same for a body that has the application state: its menu state is made only under the pointer.
void command_reason_tooltip(const AppState& state, std::string_view id);

}  // namespace qv::ui
