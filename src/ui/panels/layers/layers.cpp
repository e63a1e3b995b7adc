#include "ui/panels/layers/layers.hpp"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/overlay_items.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/dock/panels.hpp"
#include "ui/panels/layers/layer_context_menu.hpp"
#include "ui/panels/layers/layer_controls.hpp"
#include "ui/panels/layers/layers_footer.hpp"
#include "ui/panels/layers/layers_frame.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr std::string_view kSetProps = "layer.setProps";

// The opacity and fill rows; without "layer.setProps" they show the values but cannot change them.
void layer_value_rows(AppState& state, const doc::Layer& layer, PendingCommands& pending) {
  const bool colons = theme_palette().compact_text;
  const bool settable = engine::find_command_spec(state.engine, kSetProps) != nullptr;
  const ActiveLayerValues values = active_layer_values(layer);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!settable);
  layer_opacity_field(values, pending, i18n::tr(caption_text("Opacity", colons)));
  layer_fill_field(values, pending, i18n::tr(caption_text("Fill", colons)));
  ImGui::EndDisabled();
  if (!settable && ImGui::IsMouseHoveringRect(top, ImVec2(top.x + ImGui::GetContentRegionAvail().x, ImGui::GetCursorScreenPos().y)))
    ImGui::SetTooltip("%s", i18n::tr_format("needs `{id}`", {{"id", kSetProps}}).c_str());
}

}  // namespace

void layers_panel(AppState& state) {
  // A new active layer opens its groups before the document is read for the list below.
  [[maybe_unused]] const ActiveLayerChange change = layers_frame_begin(state);
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return panel_notice("No document");
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  // The controls' requests join the panels' one list, which the dock runs once everything is drawn.
  PendingCommands& pending = state.pending_commands;
  if (layer) layer_value_rows(state, *layer, pending);
  layers_footer(pending, state, *slot->document);
  layer_context_popup(state, pending, {});
}

void collapse_all_groups(AppState& state) {
  (void)run_ui_command(state, "layer.setExpanded", {{"all", true}, {"expanded", false}});
}

void layers_panel_menu(AppState& state) {
  const bool can_collapse = engine::is_command_available(state.engine, "layer.setExpanded");
  if (ImGui::MenuItem(std::string(i18n::tr("Collapse All Groups")).c_str(), nullptr, false, can_collapse))
    collapse_all_groups(state);
}

}  // namespace qv::ui
