#include "ui/panels/properties/properties.hpp"

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "base/json.hpp"
#include "commands/adjust/adjust_params.hpp"
#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/canvas/render/histogram_count.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/properties/artboard_section.hpp"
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

void faint_notice(std::string_view text) {
  spacing(6);
  ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(theme_palette().text_faint)), "%s",
                     std::string(text).c_str());
  spacing(6);
}

}  // namespace

void adjustment_layer_properties(AppState& state, uint64_t layer_id, const doc::Adjustment& stored_adjustment) {
  if (const auto* kept = std::get_if<doc::Unsupported>(&stored_adjustment))
    return faint_notice("This adjustment (" + kept->psd_key + ") is kept as imported and can't be edited yet.");
  const std::string_view kind = commands::adjustment_kind_id(stored_adjustment.index());
  if (kind == "invert") return notice("Invert has no settings.");
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  const engine::DocumentPtr document = slot->document;
  const nlohmann::json stored = commands::write_adjustment_params(stored_adjustment);
  PendingAdjustmentEdit* pending = state.pending_adjustment_edit ? &*state.pending_adjustment_edit : nullptr;
  nlohmann::json working = pending && pending->layer == layer_id ? pending->params : stored;
  if (!state.hooks.adjustment_editor) return unbuilt_section_notice("Adjustment editor");
  AdjustEditorContext context = adjust_editor_context(state, state.properties_histogram, *document, kind,
                                                      adjust_layer_editor_id(layer_id),
                                                      HistogramScope::WithoutLayer, layer_id, &working);
  context.fit_height = true;
  const std::optional<AdjustEditResult> edit = state.hooks.adjustment_editor(kind, working, context);
  if (!edit) return unbuilt_section_notice("Adjustment editor");
  // One pending edit for the whole panel: editing another layer drops this one's.
  if (edit->changed) state.pending_adjustment_edit = PendingAdjustmentEdit{layer_id, working};
  if (!edit->commit) return;
  state.pending_adjustment_edit.reset();
  if (base::json_strict_equal(working, stored)) return;
  const uint64_t revision = slot->revision;
  const uint64_t document_id = document->id;
  working["layer"] = layer_id;
  // Sent at once rather than after the panel: the next frame must show the layer's new values, not
  // the stored ones the emptied edit falls back to.
  (void)run_ui_command(state, "layer.setAdjustment", std::move(working));
  // The histogram leaves this layer out, so changing the layer leaves it as it was.
  HistogramCache& cache = state.properties_histogram;
  if (const engine::DocumentSlot* now = engine::active_slot(state.engine);
      now && now->document && cache.histogram && cache.layer == layer_id && cache.document == document_id &&
      cache.revision == revision)
    cache.revision = now->revision;
}

namespace {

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
  if (layer) adjustment_layer_properties(state, layer_id, std::get<doc::Adjustment>(layer->content));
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
    artboard_section(state, *layer);
    return;
  }
  if (std::holds_alternative<doc::Adjustment>(layer->content)) return adjustment_page(state, layer->id);
  layer_properties_page(state, *layer);
}

}  // namespace qv::ui
