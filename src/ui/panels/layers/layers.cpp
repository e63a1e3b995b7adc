#include "ui/panels/layers/layers.hpp"

#include <imgui.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/canvas/overlays/overlay_items.hpp"
#include "ui/dock/panels.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/layers/layer_context_menu.hpp"
#include "ui/panels/layers/layer_controls.hpp"
#include "ui/panels/layers/layer_header.hpp"
#include "ui/panels/layers/layer_row.hpp"
#include "ui/panels/layers/layers_footer.hpp"
#include "ui/panels/layers/layers_frame.hpp"
#include "ui/panels/layers/layers_list.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

constexpr uint64_t kListRowsKey =
    0x6c61796572727773ull;  // "layerrws": the flattened rows, kept for their capacity
constexpr std::string_view kSetProps = "layer.setProps";
constexpr uint64_t kKindFiltersKey =
    0x6b696e6466696c74ull;  // "kindfilt": each document's kind filter, and the document shown last

// The kind filter belongs to its document: when another document comes forward, the filter of the
// one before is put away and the new one's (none at first) is shown, so a fresh document never opens
// on a list its predecessor's filter empties.
struct KindFilters {
  uint64_t shown = 0;
  std::map<uint64_t, std::vector<std::string>> kept;
};

void switch_kind_filter(AppState& state, uint64_t document) {
  KindFilters& f = state.widget_memory.get_or_default<KindFilters>(kKindFiltersKey);
  if (f.shown == document) return;
  if (f.shown != 0) f.kept[f.shown] = std::move(state.layer_kind_filter);
  state.layer_kind_filter.clear();
  if (const auto it = f.kept.find(document); it != f.kept.end()) {
    state.layer_kind_filter = std::move(it->second);
    f.kept.erase(it);
  }
  // The filters of documents that have closed go with them.
  std::erase_if(f.kept, [&](const auto& entry) {
    return std::none_of(
        state.engine.slots.begin(), state.engine.slots.end(),
        [&](const engine::DocumentSlot& s) { return s.document && s.document->id == entry.first; });
  });
  f.shown = document;
}

// The header rows of the active layer: blend mode and opacity, then locks and fill, 4 points apart;
// without "layer.setProps" they show the layer's values but cannot change them.
void layer_value_rows(AppState& state, const doc::Document& document, const doc::Layer& layer,
                      PendingCommands& pending) {
  const bool colons = theme_palette().compact_text;
  const bool settable = engine::find_command_spec(state.engine, kSetProps) != nullptr;
  const bool background = doc::is_background_layer(document.layers, layer);
  const float gap = std::max(4 - ImGui::GetStyle().ItemSpacing.y, 0.0f);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!settable);
  ImGui::Dummy(ImVec2(0, gap));
  layer_blend_row_scope(layer, background, colons, pending);
  ImGui::Dummy(ImVec2(0, gap));
  layer_lock_fill_row(layer, background, colons, pending);
  ImGui::EndDisabled();
  if (!settable && ImGui::IsMouseHoveringRect(
                       top, ImVec2(top.x + ImGui::GetContentRegionAvail().x, ImGui::GetCursorScreenPos().y)))
    ImGui::SetTooltip("%s", i18n::tr_format("needs `{id}`", {{"id", kSetProps}}).c_str());
}

// The scroll area of the rows: all the height left above the footer, at least two rows' worth.
// `reveal`: a layer to scroll into view (the new active layer).
void layer_list_area(AppState& state, const engine::DocumentSlot& slot, std::optional<doc::LayerId> reveal,
                     PendingCommands& pending) {
  const std::shared_ptr<const doc::Document>& document = slot.document;
  const doc::LayerIndex& index = layer_index_of(state.layer_index, document);
  std::vector<LayerListRow>& rows =
      state.widget_memory.get_or_default<std::vector<LayerListRow>>(kListRowsKey);
  flatten_layer_rows(index, !state.layer_kind_filter.empty(), rows);
  const float height = layers_list_height(ImGui::GetContentRegionAvail().y);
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

void layers_panel(AppState& state) {
  // A new active layer opens its groups before the document is read for the list below.
  const ActiveLayerChange change = layers_frame_begin(state);
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return panel_notice("No document");
  switch_kind_filter(state, slot->document->id);
  const doc::Layer* layer =
      slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  // The controls' requests join the panels' one list, which the dock runs once everything is drawn.
  PendingCommands& pending = state.pending_commands;
  // Everything above the footer scrolls as one when the group is short of room for it, so the footer
  // stays pinned at the group's bottom and never reaches under the group below or the status bar.
  const float body = layers_body_height(ImGui::GetContentRegionAvail().y, ImGui::GetStyle().ItemSpacing.y);
  if (ImGui::BeginChild("layers-body", ImVec2(0, body), false)) {
    layer_kind_filter_row(state.layer_kind_filter);
    if (layer) layer_value_rows(state, *slot->document, *layer, pending);
    layer_list_area(state, *slot, change.changed ? change.layer : std::nullopt, pending);
  }
  ImGui::EndChild();
  layers_footer(pending, state, *slot->document);
  // The context menu's "Rename Layer…" opens the row's own field.
  const uint64_t document_id = slot->document->id;
  layer_context_popup(
      state, pending,
      [&state, document_id](uint64_t layer_id, std::string_view) -> std::optional<LayerCommand> {
        const engine::DocumentSlot* s = engine::active_slot(state.engine);
        const doc::Layer* layer = s && s->document ? doc::find_layer(*s->document, layer_id) : nullptr;
        if (!layer) return std::nullopt;
        return begin_layer_rename(state, document_id, *layer, static_cast<uint64_t>(ImGui::GetFrameCount()));
      });
  layer_row_style_popup(state);
}

void collapse_all_groups(AppState& state) {
  (void)run_ui_command(state, "layer.setExpanded", {{"all", true}, {"expanded", false}});
}

void layers_panel_menu(AppState& state) {
  const CommandRow row = command_row(menu_state_of(state), "layer.setExpanded");
  if (menu_item(std::string(i18n::tr("Collapse All Groups")).c_str(), nullptr, false, row.enabled, row.why))
    collapse_all_groups(state);
}

}  // namespace qv::ui
