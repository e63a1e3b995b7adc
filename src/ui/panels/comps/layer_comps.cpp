#include "ui/panels/comps/layer_comps.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "i18n/i18n.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

bool has_comp(const doc::Document& d, uint32_t id) {
  return std::any_of(d.layer_comps.begin(), d.layer_comps.end(), [&](const doc::LayerComp& c) { return c.id == id; });
}

const doc::Document* active_document(const AppState& state) {
  const engine::Engine& e = state.engine;
  if (!e.active_document || *e.active_document >= e.slots.size()) return nullptr;
  return e.slots[*e.active_document].document.get();
}

// One row per comp under the document's own state; a click picks the comp and applies it.
void layer_comps_list_ui(const doc::Document& d, std::optional<uint32_t> selected, LayerCompsExchange& out) {
  const ThemePalette& p = theme_palette();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const auto row = [&](const std::string& label, bool highlighted, bool applied, int id) {
    ImGui::PushID(id);
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##comp", ImVec2(width, kLayerCompRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const ImVec2 b(a.x + width, a.y + kLayerCompRowHeight);
    if (highlighted) dl->AddRectFilled(a, b, toolkit_colour(p.accent_wash));
    else if (hovered) dl->AddRectFilled(a, b, toolkit_colour(p.hover_fill));
    const float y = a.y + (kLayerCompRowHeight - ImGui::GetTextLineHeight()) * 0.5f;
    if (applied) dl->AddText(ImVec2(a.x + 6, y), toolkit_colour(p.accent), "\u2022");
    dl->AddText(ImVec2(a.x + 20, y), toolkit_colour(highlighted ? p.text : p.text_secondary), label.c_str());
    return clicked;
  };
  if (row(std::string(i18n::tr("Last Document State")), !selected, !d.last_applied_comp, -1) &&
      d.last_document_state)
    out.ask("layerComp.restoreLastDocumentState", nlohmann::json::object());
  for (const doc::LayerComp& c : d.layer_comps)
    if (row(c.name, selected == c.id, d.last_applied_comp == c.id, static_cast<int>(c.id))) {
      out.new_selection = c.id;
      out.ask("layerComp.apply", {{"comp", c.id}});
    }
}

void layer_comps_button_row(bool has_comps, std::optional<uint32_t> selected, LayerCompsExchange& out) {
  const nlohmann::json comp = selected ? nlohmann::json{{"comp", *selected}} : nlohmann::json::object();
  if (secondary_button(i18n::tr("Previous"), 0).clicked) out.ask("layerComp.previous", nlohmann::json::object());
  ImGui::SameLine();
  if (secondary_button(i18n::tr("Next"), 0).clicked) out.ask("layerComp.next", nlohmann::json::object());
  ImGui::SameLine();
  if (secondary_button(i18n::tr("Update"), 0).clicked && has_comps) out.ask("layerComp.update", comp);
  ImGui::SameLine();
  if (secondary_button(i18n::tr("New"), 0).clicked) out.ask("layerComp.new", nlohmann::json::object());
  ImGui::SameLine();
  if (secondary_button(i18n::tr("Delete"), 0).clicked && has_comps) out.ask("layerComp.delete", comp);
}

}  // namespace

std::optional<uint32_t> resolved_layer_comp(const doc::Document& d, std::optional<uint32_t> picked) {
  if (picked && has_comp(d, *picked)) return picked;
  if (d.last_applied_comp && has_comp(d, *d.last_applied_comp)) return d.last_applied_comp;
  return std::nullopt;
}

float layer_comps_list_height(float available) {
  return std::clamp(std::isnan(available) ? 0.0f : available - 70.0f, 80.0f, 320.0f);
}

void finish_layer_comps_frame(AppState& state, LayerCompsExchange exchange) {
  if (exchange.new_selection) state.selected_layer_comp = exchange.new_selection;
  if (!exchange.request) return;
  auto& [id, params] = *exchange.request;
  UiCommandOutcome r = run_ui_command(state, id, std::move(params));
  if (!r) show_command_failure(state, std::move(r.error()));
  if (id == "layerComp.new") {
    const doc::Document* d = active_document(state);
    state.selected_layer_comp = d ? d->last_applied_comp : std::nullopt;
  }
}

void layer_comps_panel(AppState& state) {
  const ThemePalette& p = theme_palette();
  const doc::Document* active = active_document(state);
  if (!active) {
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(toolkit_colour(p.text_faint)), "%s",
                       std::string(i18n::tr("No document")).c_str());
    return;
  }
  // Held to the end: a command run below may replace the slot's snapshot.
  const engine::DocumentPtr document = state.engine.slots[*state.engine.active_document].document;
  const std::optional<uint32_t> selected = resolved_layer_comp(*document, state.selected_layer_comp);
  LayerCompsExchange exchange;
  const float height = layer_comps_list_height(ImGui::GetContentRegionAvail().y);
  if (ImGui::BeginChild("##layerComps.list", ImVec2(0, height)))
    layer_comps_list_ui(*document, selected, exchange);
  ImGui::EndChild();
  ImGui::Dummy(ImVec2(0, 4));
  layer_comps_button_row(!document->layer_comps.empty(), selected, exchange);
  finish_layer_comps_frame(state, std::move(exchange));
}

}  // namespace qv::ui
