#include "ui/panels/properties/properties.hpp"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "commands/adjust/adjust_params.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/histogram_count.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/properties/document_props.hpp"
#include "ui/panels/properties/layer_props_ui.hpp"
#include "ui/panels/properties/properties_rows.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

void spacing(float points) { ImGui::Dummy(ImVec2(0, points)); }

void notice(std::string_view text) {
  spacing(6);
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(theme_palette().text_faint)), "%s",
                     std::string(i18n::tr(text)).c_str());
  spacing(6);
}

// The settings of an adjustment layer: its kind's editor over the working copy while the user edits,
// else over the layer's stored parameters; a finished edit that changed them is sent as one command.
void adjustment_settings(AppState& state, const doc::Document& document, const doc::Layer& layer) {
  const auto& stored = std::get<doc::Adjustment>(layer.content);
  const std::string_view kind = commands::adjustment_kind_id(stored.index());
  if (kind.empty()) return notice("This adjustment is kept as imported and cannot be edited.");
  if (kind == "invert") return notice("Invert has no settings.");
  std::optional<AdjustEditResult> edit;
  nlohmann::json params = state.pending_adjustment_edit && state.pending_adjustment_edit->layer == layer.id
                              ? state.pending_adjustment_edit->params
                              : commands::write_adjustment_params(stored);
  if (state.hooks.adjustment_editor) {
    const AdjustEditorContext context =
        adjust_editor_context(state, state.properties_histogram, document, kind, adjust_layer_editor_id(layer.id),
                              HistogramScope::WithoutLayer, layer.id);
    edit = state.hooks.adjustment_editor(kind, params, context);
  }
  if (!edit) return unbuilt_section_notice("Adjustment editor");
  if (edit->changed) state.pending_adjustment_edit = PendingAdjustmentEdit{layer.id, params};
  if (!edit->commit) return;
  if (state.pending_adjustment_edit && state.pending_adjustment_edit->layer == layer.id &&
      state.pending_adjustment_edit->params != commands::write_adjustment_params(stored)) {
    nlohmann::json command = state.pending_adjustment_edit->params;
    command["layer"] = layer.id;
    state.pending_commands.emplace_back("layer.setAdjustment", std::move(command));
  }
  state.pending_adjustment_edit.reset();
}

// An adjustment layer's page under its header: the kind's settings, the switches and the reset, all on
// the layer itself.
void adjustment_page(AppState& state, uint64_t layer_id) {
  spacing(4);
  separator_line();
  spacing(6);
  PendingCommands pending;
  // Looked up again: a layer that went away since the frame began loses the switches, not the button.
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const engine::DocumentPtr document = slot ? slot->document : nullptr;
  const doc::Layer* layer = document ? doc::find_layer(*document, layer_id) : nullptr;
  if (layer) adjustment_settings(state, *document, *layer);
  spacing(6);
  if (layer) adjustment_layer_toggles(layer->visible, layer->clipped, layer_id, pending);
  spacing(6);
  const ThemePalette& p = theme_palette();
  const Response reset =
      sized_button(i18n::tr("Reset to defaults"), ImGui::GetContentRegionAvail().x, p.control_fill, p.text, false);
  note_widget_rect("qv-props-adjustment-reset", reset.rect);
  // Run by the dock once every body is drawn, as all panel commands are.
  for (auto& entry : pending) state.pending_commands.push_back(std::move(entry));
  if (!reset.clicked) return;
  // Only the layer: the command then gives the adjustment its kind's defaults. The editor's working
  // copy goes whatever the answer, so the next frame shows what the layer holds.
  state.pending_commands.emplace_back("layer.setAdjustment", nlohmann::json{{"layer", layer_id}});
  state.pending_adjustment_edit.reset();
}

}  // namespace

void adjustment_layer_toggles(bool visible, bool clipped, uint64_t layer_id, PendingCommands& pending) {
  bool v = visible, c = clipped;
  if (translated_checkbox(v, i18n::tr("Adjustment visible")).changed)
    pending.emplace_back("layer.setProps", nlohmann::json{{"layer", layer_id}, {"visible", v}});
  note_last_item_rect("qv-props-adjustment-visible");
  if (translated_checkbox(c, i18n::tr("Clip to layer below")).changed)
    pending.emplace_back("layer.setProps", nlohmann::json{{"layer", layer_id}, {"clipped", c}});
  note_last_item_rect("qv-props-adjustment-clipped");
}

void properties_panel(AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return notice("No properties");
  // One snapshot for the frame: the commands the sections run install new ones.
  const engine::DocumentPtr document = slot->document;
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*document, *slot->active_layer_id) : nullptr;
  if (!layer || doc::is_background_layer(document->layers, *layer)) return document_properties_body(state);
  props_layer_header(*layer);
  if (const doc::GroupContent* group = layer->group(); group && group->artboard) {
    spacing(4);
    separator_line();
    spacing(6);
    unbuilt_section_notice("Artboard Presets");
    return;
  }
  if (std::holds_alternative<doc::Adjustment>(layer->content)) return adjustment_page(state, layer->id);
  layer_properties_page(state, *layer);
}

}  // namespace qv::ui
