/*
 * Runs at the start of a Layers frame and computes the panel's two heights. Comparing the active
 * layer with the record kept in widget memory yields a change, which first opens the closed groups
 * above that layer and then helps decide whether the Properties panel comes forward. The
 * comparison also overwrites its record, so a second call in the same frame would report no
 * change. Each step fetches the active slot again, because opening groups runs commands that
 * replace the document.
 */
#include "ui/panels/layers/layers_frame.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

#include "doc/tree.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/panels/layers/layers_footer.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

// The last frame's active layer and the document index it belonged to; `seen` is false until a frame
// with a document stored it.
struct ActiveLayerSeen {
  bool seen = false;
  size_t document = 0;
  std::optional<doc::LayerId> layer;
};
// The tool of the last frame the tab was drawn in.
struct ToolSeen {
  bool seen = false;
  uint8_t tool = 0;
};

// The id is computed on the first call and kept for later frames.
uint64_t active_layer_key() {
  static const uint64_t key = child_widget_id(0, "layers-frame.active-layer");
  return key;
}
uint64_t tool_key() {
  static const uint64_t key = child_widget_id(0, "layers-frame.tool");
  return key;
}

// The tools whose options the Properties panel shows.
bool reveals_properties(uint8_t tool) {
  switch (static_cast<Tool>(tool)) {
    case Tool::Type:
    case Tool::Pen:
    case Tool::Rectangle:
    case Tool::EllipseShape:
    case Tool::Triangle:
    case Tool::Polygon:
    case Tool::Line:
    case Tool::CustomShape: return true;
    default: return false;
  }
}

// Text and shape layers, and fills with a gradient, have their settings in the Properties panel.
bool layer_reveals_properties(const doc::Layer& layer) {
  switch (doc::layer_kind(layer.content)) {
    case doc::LayerKind::Text:
    case doc::LayerKind::Shape: return true;
    case doc::LayerKind::Fill:
      return std::holds_alternative<vector::Fill::Gradient>(std::get<vector::Fill>(layer.content).value);
    default: return false;
  }
}

const engine::DocumentSlot* active_document_slot(const AppState& state) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  return slot && slot->document ? slot : nullptr;
}

}  // namespace

ActiveLayerChange track_active_layer(AppState& state) {
  const engine::DocumentSlot* slot = active_document_slot(state);
  if (!slot) return {};
  const size_t index = *state.engine.active_document;
  ActiveLayerSeen& seen = state.widget_memory.get_or_default<ActiveLayerSeen>(active_layer_key());
  ActiveLayerChange out;
  out.layer = slot->active_layer_id;
  // With layer 5 stored for document 0, finding layer 7 there is a change, while finding it in
  // document 1 is not. Going from no layer to one counts, but losing the active layer does not.
  out.changed = seen.seen && seen.document == index && out.layer && seen.layer != out.layer;
  // Stored even when nothing counts as changed, so after a document switch the next frame compares
  // within the new document.
  seen = {true, index, out.layer};
  return out;
}

void expand_groups_above(AppState& state, doc::LayerId layer) {
  const engine::DocumentSlot* slot = active_document_slot(state);
  if (!slot) return;
  const doc::Document& d = *slot->document;
  const std::optional<doc::LayerPath> path = doc::find_layer_path(d, layer);
  if (!path || path->size() < 2) return;
  // The closed groups are gathered first: every command below replaces the document.
  std::vector<doc::LayerId> closed;
  const std::vector<doc::Layer>* list = &d.layers;
  // The last index of the path is the layer itself, so the walk stops before it: path {2, 0, 1}
  // visits root item 2, then its child 0.
  for (size_t depth = 0; depth + 1 < path->size(); ++depth) {
    if ((*path)[depth] >= list->size()) return;
    const doc::Layer& ancestor = (*list)[(*path)[depth]];
    const doc::GroupContent* g = ancestor.group();
    if (!g) return;
    if (!g->expanded) closed.push_back(ancestor.id);
    list = &g->children;
  }
  for (doc::LayerId id : closed)
    (void)engine::execute_command_and_wait(state.engine, "layer.setExpanded", {{"layer", id}, {"expanded", true}});
}

void reveal_properties_panel(AppState& state, const ActiveLayerChange& change) {
  ToolSeen& seen = state.widget_memory.get_or_default<ToolSeen>(tool_key());
  const uint8_t tool = state.ui.active_tool;
  bool reveal = seen.seen && seen.tool != tool && reveals_properties(tool);
  seen = {true, tool};
  // Skipped when the tool has already decided. The layer is looked up in the document as it stands
  // after its groups were opened.
  if (!reveal && change.changed && change.layer)
    if (const engine::DocumentSlot* slot = active_document_slot(state))
      if (const doc::Layer* l = doc::find_layer(*slot->document, *change.layer)) reveal = layer_reveals_properties(*l);
  if (!reveal) return;
  state.ui.panels.properties = true;
  state.ui.dock_tabs.properties = 0;
  std::erase(state.ui.dock_layout.collapsed, DockGroup::Properties);
}

float layers_body_height(float available, float spacing) {
  // A spacing of 4 reserves 28 + 4 = 32 points; a negative or non-finite one counts as 0.
  return list_height_over_footer(
      available, kLayersFooterHeight + (std::isfinite(spacing) ? std::max(spacing, 0.0f) : 0.0f));
}

float layers_list_height(float available) {
  constexpr float kLeast = 64;
  // 300 stays 300 and 40 becomes 64. The finite test is needed because std::max would hand a NaN
  // first argument straight back.
  return std::isfinite(available) ? std::max(available, kLeast) : kLeast;
}

ActiveLayerChange layers_frame_begin(AppState& state) {
  const ActiveLayerChange change = track_active_layer(state);
  if (change.changed && change.layer) expand_groups_above(state, *change.layer);
  reveal_properties_panel(state, change);
  return change;
}

}  // namespace qv::ui
