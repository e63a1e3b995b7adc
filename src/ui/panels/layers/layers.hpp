// The Layers panel: its body in the dock (the active layer's opacity and fill fields, the list of layer
// rows, the footer's buttons with the new fill or adjustment layer and layer style menus, the rows'
// context menu) and the items it adds to its group's menu.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/state/panel_records.hpp"

namespace qv::ui {

struct AppState;

// The body of the Layers tab over the active document. What its controls ask for runs through the
// interface's command entry once they are drawn, in the order they asked; a failure's text is the
// status line's error.
void layers_panel(AppState& state);

// "Collapse All Groups": every group of the active document folds in the panel. A failure's text is the
// status line's message.
void collapse_all_groups(AppState& state);

// The Layers panel's own entries in the open menu; a chosen one runs at once and closes the menu.
void layers_panel_menu(AppState& state);

}  // namespace qv::ui
