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
#include "ui/panels/layers/layer_controls.hpp"
#include "ui/panels/layers/layers_frame.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kBarButton = 26, kBarGap = 4;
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

// The bottom bar, right to left: the new fill or adjustment layer menu's button, then the layer style
// menu's, each opening its drop-down menu.
void bottom_bar(AppState& state, PendingCommands& pending) {
  const ImVec2 window = ImGui::GetWindowPos();
  const ImVec2 max = ImGui::GetWindowContentRegionMax();
  const float right = window.x + max.x, top = std::max(window.y + max.y - kBarButton, ImGui::GetCursorScreenPos().y);
  ImGui::SetCursorScreenPos(ImVec2(right - kBarButton, top));
  const bool fill_open = ImGui::IsPopupOpen("layers-new-fill-menu");
  const Response fill = icon_toggle_button("contrast", kBarButton, fill_open, "Create new fill or adjustment layer");
  note_widget_rect("qv-layers-new-fill", fill.rect);
  ImGui::SetCursorScreenPos(ImVec2(right - 2 * kBarButton - kBarGap, top));
  const bool style_open = ImGui::IsPopupOpen("layers-style-menu");
  const Response style = icon_toggle_button("sparkles", kBarButton, style_open, "Add a layer style");
  note_widget_rect("qv-layers-style", style.rect);
  if (place_anchored_popup(fill, "layers-new-fill-menu")) {
    new_fill_adjustment_menu(*state.engine.catalogue, pending);
    end_anchored_popup();
  }
  if (place_anchored_popup(style, "layers-style-menu")) {
    if (state.hooks.layer_style_menu) state.hooks.layer_style_menu(state);
    end_anchored_popup();
  }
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
  bottom_bar(state, pending);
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
