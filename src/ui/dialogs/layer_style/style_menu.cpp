/*
 * Draws two menus that lead to the Layer Style dialog, one for the active layer and one for a
 * given layer row. The first works out a single enabled state with its reason and passes it to
 * each of its entries. The second selects the row's layer before anything else, because
 * open_layer_style_dialog is not told which layer to use.
 */
#include "ui/dialogs/layer_style/style_menu.hpp"

#include <imgui.h>

#include <optional>
#include <string>

#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

void layer_style_menu(AppState& state) {
  reserve_content_width(180);
  // Every row opens the active layer's Layer Style dialog: they are greyed, with why, as the menus grey
  // Blending Options, and without an active layer to open it on.
  CommandRow row = command_row(menu_state_of(state), "layer.layerStyle.blendingOptions");
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  // Tested just while the row is still enabled, so a reason that command_row already gave is not
  // overwritten.
  if (row.enabled && !(slot && slot->document && slot->active_layer_id))
    row = {false, [] { return std::string(i18n::tr("no active layer")); }};
  if (menu_item((std::string(i18n::tr("Blending Options…")) + "##blendingOptions").c_str(), nullptr, false, row.enabled,
                row.why))
    (void)open_layer_style_dialog(state, std::nullopt);
  note_last_item_rect("qv-layer-style:blendingOptions");
  ImGui::Separator();
  for (const EffectKindRow& kind : layer_style_effect_kinds()) {
    const std::string key(kind.key);
    // ImGui shows the text before "##" and hashes the whole string, so the key keeps an entry's ID
    // apart from its label.
    if (menu_item((std::string(kind.label) + "\u2026##" + key).c_str(), nullptr, false, row.enabled, row.why))
      (void)open_layer_style_dialog(state, key);
    note_last_item_rect("qv-layer-style:" + key);
  }
}

void layer_style_menu(AppState& state, uint64_t layer_id) {
  struct Entry {
    std::string_view label, command;
  };
  static constexpr std::string_view kBlendingOptions = "layer.layerStyle.blendingOptions";
  static constexpr Entry kEntries[] = {{"Blending Options\u2026", kBlendingOptions},
                                       {"Create Layers", "layer.layerStyle.createLayer"},
                                       {"Clear Layer Style", "layer.layerStyle.clear"}};
  for (const Entry& e : kEntries) {
    // The command doubles as the entry's ID, so translating the label does not change it.
    const std::string command(e.command);
    const bool chosen = menu_item((std::string(i18n::tr(e.label)) + "##" + command).c_str());
    note_last_item_rect("qv-layer-row-style:" + command);
    if (!chosen) continue;
    (void)run_ui_command(state, "layer.select", nlohmann::json{{"layer", layer_id}});
    if (e.command == kBlendingOptions)
      (void)open_layer_style_dialog(state, std::string("blendingOptions"));
    else
      (void)run_ui_command(state, command, nlohmann::json{{"layer", layer_id}});
    // Reached for a chosen entry alone; the others have already gone on to the next turn.
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace qv::ui
