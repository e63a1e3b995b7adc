// The strip of buttons at the foot of the Layers panel: link layers, add a layer style, add a mask, new
// fill or adjustment layer, new group, new layer and delete layer. A button queues its command for the
// panel to run once it is drawn, or opens a menu whose entries do.
#pragma once

#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::doc {
struct Document;
}

namespace qv::ui {

struct AppState;

inline constexpr float kLayersFooterButton = 26;
inline constexpr float kLayersFooterHeight = 28;

// The buttons, placed leftwards along `strip` with 2-point gaps, delete layer rightmost. A button that
// runs a command is live exactly when the menu bar would run it (`command_row`), and otherwise greyed
// with the reason that command's menu row gives (the command it needs, a Background layer that takes no
// mask, the engine's answer). The mask button chooses at the click, from the document's selection and
// Alt: reveal or hide the selection, or reveal or hide all.
void layers_footer_buttons(PendingCommands& pending, AppState& state, const doc::Document& document,
                           RightToLeftRow& strip);

// The strip itself: the full width, `kLayersFooterHeight` high, its buttons centred on it; at the foot
// of the window's content, or at the cursor when that is lower.
void layers_footer(PendingCommands& pending, AppState& state, const doc::Document& document);

}  // namespace qv::ui
