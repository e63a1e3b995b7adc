// The Layers panel's controls for the active layer: its opacity and fill fields and the menu of new fill
// and adjustment layers (the layer style menu is the Layer Style dialog's, reached through the state's
// hooks). They run nothing while they are drawn: they queue commands that the panel runs once its
// controls are drawn.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/state/panel_records.hpp"

namespace qv::doc {
struct Layer;
}
namespace qv::engine {
struct Catalogue;
}

namespace qv::ui {

struct MenuState;

// The active layer as the panel shows it; opacities from 0 to 1.
struct ActiveLayerValues {
  uint64_t id = 0;
  float opacity = 1, fill_opacity = 1;
};
ActiveLayerValues active_layer_values(const doc::Layer& layer);

// The layer's opacity (fill opacity) in percent in a 66-point field at the right end of the current row,
// the caption (already translated) to its left. A change queues "layer.setProps" with "opacity" ("fill")
// as the new percentage / 100, null when that is no number. Every change of one press of the field (a
// drag over many frames, or an entry typed in) carries one "coalesce" key, so it is one undo step.
void layer_opacity_field(const ActiveLayerValues& layer, PendingCommands& pending, std::string_view caption);
void layer_fill_field(const ActiveLayerValues& layer, PendingCommands& pending, std::string_view caption);

// The body of the "Create new fill or adjustment layer" menu, at least 190 points wide: every
// "layer.newAdjustmentLayer." command of the catalogue in its order, labelled as stored less trailing
// ellipses, then Solid Color… and Gradient…. A chosen entry queues (its id, {}) and closes the menu.
// Given the menus' state, an entry whose command cannot run now is greyed with the menus' reason.
void new_fill_adjustment_menu(const engine::Catalogue& catalogue, PendingCommands& pending,
                              const MenuState* menus = nullptr);

// The adjustment entries of that menu as it lists them: command id and label.
std::vector<std::pair<std::string, std::string>> new_adjustment_entries(const engine::Catalogue& catalogue);

}  // namespace qv::ui
