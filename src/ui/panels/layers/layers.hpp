// The Layers panel: its body in the dock (the active layer's opacity and fill fields, the list of layer
// rows, the bottom bar's new fill or adjustment layer and layer style menus) and the items it adds to its
// group's menu.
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

// Runs what the panel's pieces asked for, in order, and empties the list: "ui.maskTarget" and
// "ui.vectorMaskTarget" set their target flag to the boolean (clearing the other); an entry with
// parameters runs through the interface's command entry; one with null parameters as a menu choice,
// which may open the command's dialog, its failure the status line's error.
void run_layers_pending(AppState& state, PendingCommands& pending);

// "Collapse All Groups": every group of the active document folds in the panel. A failure's text is the
// status line's message.
void collapse_all_groups(AppState& state);

// The Layers panel's own entries in the open menu; a chosen one runs at once and closes the menu.
void layers_panel_menu(AppState& state);

}  // namespace qv::ui
