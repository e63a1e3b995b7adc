// The Layers panel's "Add a layer style" menu, the ways into the Layer Style dialog, one per page; and
// a layer row's own style menu.
#pragma once

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The menu's body, at least 180 points wide: "Blending Options…" opens the dialog on the active layer
// without a chosen effect; after a separator, one entry per effect in the dialog's order, labelled with
// the effect's English name and an ellipsis (untranslated), opens it on that effect, switched on. A chosen
// entry closes the menu, also when there is no active layer and so no dialog.
void layer_style_menu(AppState& state);

// The style menu of one layer row, in the current popup: "Blending Options…", "Create Layers" and
// "Clear Layer Style" (noted as "qv-layer-row-style:{command}"). A chosen entry first makes the row's
// layer the active one ("layer.select"), then opens the Layer Style dialog on its blending options
// (never running "layer.layerStyle.blendingOptions") or runs its command with {"layer": id}, and closes
// the popup whatever the outcome; the commands' own failures are the status line's.
void layer_style_menu(AppState& state, uint64_t layer_id);

}  // namespace qv::ui
