// The Layers panel's "Add a layer style" menu: the ways into the Layer Style dialog, one per page.
#pragma once

#include "ui/state/app_state.hpp"

namespace qv::ui {

// The menu's body, at least 180 points wide: "Blending Options…" opens the dialog on the active layer
// without a chosen effect; after a separator, one entry per effect in the dialog's order, labelled with
// the effect's English name and an ellipsis (untranslated), opens it on that effect, switched on. A chosen
// entry closes the menu, also when there is no active layer and so no dialog.
void layer_style_menu(AppState& state);

}  // namespace qv::ui
