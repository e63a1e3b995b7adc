#include "ui/panels/layers/layers.hpp"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/overlay_items.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/layers/layer_controls.hpp"
#include "ui/panels/layers/layer_row.hpp"
#include "ui/panels/layers/layers_list.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

constexpr float kBarButton = 26, kBarGap = 4, kFooterRoom = 38, kListMinHeight = 98;
constexpr uint64_t kListRowsKey = 0x6c61796572727773ull;  // "layerrws": the flattened rows, kept for their capacity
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

// The scroll area of the rows: all the height left but the footer's, or its rows' own when little is left.
// `reveal`: a layer to scroll into view (the new active layer).
void layer_list_area(AppState& state, const engine::DocumentSlot& slot, std::optional<doc::LayerId> reveal,
                     PendingCommands& pending) {
  const std::shared_ptr<const doc::Document>& document = slot.document;
  const doc::LayerIndex& index = layer_index_of(state.layer_index, document);
  std::vector<LayerListRow>& rows = state.widget_memory.get_or_default<std::vector<LayerListRow>>(kListRowsKey);
  flatten_layer_rows(index, !state.layer_kind_filter.empty(), rows);
  const float available = ImGui::GetContentRegionAvail().y;
  const float height = available > kListMinHeight ? available - kFooterRoom : 0;
  if (ImGui::BeginChild("layers-list", ImVec2(0, height), false)) {
    LayersListInput input;
    input.rows = rows;
    input.document = document.get();
    input.index = &index;
    input.isolated = slot.isolated_layers;
    input.selected = slot.selected_layers;
    input.active = slot.active_layer_id;
    input.reveal = reveal;
    layers_list_body(state, input, pending);
  }
  ImGui::EndChild();
  // A drag ends with the first release, over a row (which took the drop) or anywhere else.
  const ImGuiIO& io = ImGui::GetIO();
  if (std::any_of(std::begin(io.MouseReleased), std::end(io.MouseReleased), [](bool r) { return r; }))
    clear_layer_drag(state.widget_memory);
}

}  // namespace

void run_layers_pending(AppState& state, PendingCommands& pending) {
  for (auto& [id, params] : pending) {
    if (id == "ui.maskTarget" || id == "ui.vectorMaskTarget") {
      const bool on = params.is_boolean() && params.get<bool>();
      state.mask_target = id == "ui.maskTarget" && on;
      state.vector_mask_target = id == "ui.vectorMaskTarget" && on;
      continue;
    }
    if (!params.is_null()) {
      (void)run_ui_command(state, id, std::move(params));
      continue;
    }
    // No parameters: as a menu choice, which may open the command's dialog.
    if (!state.hooks.run_menu) continue;
    if (CommandAnswer answer = state.hooks.run_menu(state, id, nlohmann::json::object()); !answer)
      show_command_failure(state, std::move(answer.error()));
  }
  pending.clear();
}

void layers_panel(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  PendingCommands pending;
  if (layer) layer_value_rows(state, *layer, pending);
  layer_list_area(state, *slot, std::nullopt, pending);
  bottom_bar(state, pending);
  // The slot is not touched after this: the commands replace its document.
  run_layers_pending(state, pending);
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
