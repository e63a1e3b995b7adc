#include "ui/panels/layers/layer_context_menu.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <unordered_set>

#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "i18n/i18n.hpp"
#include "ui/menus/availability.hpp"
#include "ui/menus/menu_table.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"
#include "ui/toolkit/menu_walk.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

constexpr float kMenuWidth = 220;
constexpr std::string_view kRenameLayer = "layer.renameLayer";
// Where the open menu's layer and an open request wait in the widget memory ("qv-lctx").
constexpr uint64_t kContextMemoryId = 0x71762d6c63747800ull;
constexpr uint64_t kRowStyleMemoryId = 0x71762d6c73747900ull;  // "qv-lsty"

// The layer by its id and its document's: copies of a document share layer ids, so a menu opened on one
// must not act on the other's layer when it comes to the front.
struct LayerContextRequest {
  uint64_t document = 0, layer = 0;
  bool open = false;
};

std::string_view rasterize_command(doc::LayerKind kind) {
  switch (kind) {
    case doc::LayerKind::Fill:
      return "layer.rasterize.fillContent";
    case doc::LayerKind::Text:
      return "layer.rasterize.type";
    case doc::LayerKind::Shape:
      return "layer.rasterize.shape";
    case doc::LayerKind::Smart:
      return "layer.rasterize.smartObject";
    default:
      return "layer.rasterize.layer";
  }
}

bool in_menu_table(std::string_view id) {
  static const std::unordered_set<std::string_view> ids = [] {
    std::unordered_set<std::string_view> out;
    for (const auto table : {static_menu_table(), core_menu_table()})
      for (const MenuRecord& r : table)
        if (!r.is_separator()) out.insert(r.id);
    return out;
  }();
  return ids.contains(id);
}

// The popup's toolkit id, the same from whatever window or id scope it is opened and drawn.
ImGuiID context_popup_id() {
  return ImHashStr(kLayerContextPopup.data(), kLayerContextPopup.size());
}
ImGuiID row_style_popup_id() {
  return ImHashStr(kLayerRowStylePopup.data(), kLayerRowStylePopup.size());
}

}  // namespace

std::vector<LayerMenuEntry> layer_context_menu_items(const doc::Layer& layer, bool several,
                                                     bool has_selection) {
  std::vector<LayerMenuEntry> out;
  const auto item = [&](std::string_view label, std::string_view command) {
    out.push_back({std::string(i18n::tr(label)), command});
  };
  const auto sep = [&] { out.push_back({}); };
  const doc::LayerKind kind = doc::layer_kind(layer.content);
  item("Blending Options\u2026", "layer.layerStyle.blendingOptions");
  sep();
  item(several ? "Duplicate Layers\u2026" : "Duplicate Layer\u2026", "layer.duplicate");
  item(several ? "Delete Layers" : "Delete Layer", "layer.delete");
  if (!several) {
    item("Group from Layers\u2026", "layer.groupLayers");
    if (kind == doc::LayerKind::Group) item("Ungroup Layers", "layer.ungroupLayers");
  }
  sep();
  item("Quick Export As PNG", "layer.quickExportAsPng");
  item("Export As\u2026", "layer.exportAs");
  sep();
  item("Artboard from Layers\u2026", "layer.new.artboardFromLayers");
  item("Frame from Layers\u2026", "layer.new.frameFromLayers");
  sep();
  item("Convert to Smart Object", "layer.smartObjects.convertToSmartObject");
  item(kind == doc::LayerKind::Text ? "Rasterize Type" : "Rasterize Layer", rasterize_command(kind));
  sep();
  if (!layer.mask) {
    item("Add Layer Mask", has_selection ? "layer.layerMask.revealSelection" : "layer.layerMask.revealAll");
  } else {
    // The toggle is sent without parameters; the label says what it will do.
    item(layer.mask->enabled ? "Disable Layer Mask" : "Enable Layer Mask", "layer.layerMask.enabled");
    item("Apply Layer Mask", "layer.layerMask.apply");
    item("Delete Layer Mask", "layer.layerMask.delete");
  }
  item(layer.clipped ? "Release Clipping Mask" : "Create Clipping Mask",
       layer.clipped ? "layer.releaseClippingMask" : "layer.createClippingMask");
  sep();
  item("Link Layers", "layer.linkLayers");
  item("Select Linked Layers", "layer.selectLinkedLayers");
  sep();
  item("Copy Layer Style", "layer.layerStyle.copyLayerStyle");
  item("Paste Layer Style", "layer.layerStyle.pasteLayerStyle");
  item("Clear Layer Style", "layer.layerStyle.clear");
  if (several) {
    sep();
    item("Merge Layers", "layer.mergeLayers");
  } else {
    if (!layer.effects.items.empty()) item("Create Layers", "layer.layerStyle.createLayer");
    sep();
    item("Merge Down", "layer.mergeDown");
  }
  item("Merge Visible", "layer.mergeVisible");
  item("Flatten Image", "layer.flattenImage");
  return out;
}

std::vector<LayerMenuEntry> drawn_layer_menu_entries(std::vector<LayerMenuEntry> entries,
                                                     const std::function<bool(std::string_view)>& known) {
  std::vector<LayerMenuEntry> out;
  for (LayerMenuEntry& e : entries) {
    if (e.separator() ? out.empty() || out.back().separator() : !known(e.command)) continue;
    out.push_back(std::move(e));
  }
  if (!out.empty() && out.back().separator()) out.pop_back();
  return out;
}

bool layer_context_menu(AppState& state, const doc::Layer& layer, bool several, PendingCommands& pending,
                        bool rename_available) {
  reserve_content_width(kMenuWidth);
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const bool has_selection = slot && slot->document && slot->document->selection.has_value();
  const MenuState menus = menu_state_of(state);
  const auto known = [&](std::string_view id) {
    return engine::find_command_spec(state.engine, id) != nullptr || in_menu_table(id);
  };
  const std::vector<LayerMenuEntry> entries =
      drawn_layer_menu_entries(layer_context_menu_items(layer, several, has_selection), known);
  for (const LayerMenuEntry& e : entries) {
    if (e.separator()) {
      ImGui::Separator();
      continue;
    }
    // Alone, the row's layer is selected before the command runs, so the command is judged for it; one
    // of several acts on the selection as it stands.
    const CommandRow row =
        several ? command_row(menus, e.command) : command_row_for_layer(state.engine, menus, e.command, layer.id);
    const std::string text = e.label + "##" + std::string(e.command);
    if (menu_item(text.c_str(), nullptr, false, row.enabled, row.why)) {
      if (!several) pending.emplace_back("layer.select", json{{"layer", layer.id}});
      pending.emplace_back(std::string(e.command), nullptr);
      ImGui::CloseCurrentPopup();
    }
    note_last_item_rect("qv-layer-context:" + std::string(e.command));
  }
  if (!entries.empty()) ImGui::Separator();
  bool rename = false;
  const std::string text = std::string(i18n::tr("Rename Layer\u2026")) + "##rename";
  if (menu_item(text.c_str(), nullptr, false, rename_available,
                [] { return std::string(i18n::tr("not available yet")); })) {
    rename = true;
    ImGui::CloseCurrentPopup();
  }
  note_last_item_rect("qv-layer-context:rename");
  return rename;
}

namespace {

// A layer popup asked for: remembered under `memory_id` with the active document, opened at its next draw.
void request_layer_popup(AppState& state, uint64_t memory_id, uint64_t layer_id) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  if (!slot || !slot->document) return;
  state.widget_memory.store(memory_id, LayerContextRequest{slot->document->id, layer_id, true});
}

// Opens the popup `id` when its request asks, and begins it while it is open. The request's layer in
// the active document, or null when the popup is not showing (nothing to end) or its layer is gone;
// `began` says whether the popup must be ended.
const doc::Layer* begin_layer_popup(AppState& state, uint64_t memory_id, ImGuiID id, bool& began) {
  began = false;
  auto& request = state.widget_memory.get_or_default<LayerContextRequest>(memory_id);
  if (request.open) {
    ImGui::OpenPopupEx(id, ImGuiPopupFlags_None);
    request.open = false;
  }
  if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) return nullptr;
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings;
  began = ImGui::BeginPopupEx(id, kFlags);
  if (!began) return nullptr;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  return slot && slot->document && slot->document->id == request.document
             ? doc::find_layer(*slot->document, request.layer)
             : nullptr;
}

}  // namespace

void open_layer_context_menu(AppState& state, uint64_t layer_id) {
  request_layer_popup(state, kContextMemoryId, layer_id);
}

void layer_context_popup(AppState& state, PendingCommands& pending, const LayerRenameStarter& begin_rename) {
  bool began = false;
  const doc::Layer* layer = begin_layer_popup(state, kContextMemoryId, context_popup_id(), began);
  if (!began) return;
  if (!layer) {
    // Undone, deleted, or another document came to the front: the menu has nothing left to act on.
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const uint64_t layer_id = layer->id;
  const auto& selected = engine::active_slot(state.engine)->selected_layers;
  const bool several =
      selected.size() >= 2 && std::find(selected.begin(), selected.end(), layer_id) != selected.end();
  // Without the inline rename field, the menus' Rename Layer form names the layer, once it is selected.
  const bool form_rename = engine::find_command_spec(state.engine, kRenameLayer) != nullptr;
  // The snapshot stays as it is while the frame draws: the queued commands run after it.
  if (!layer_context_menu(state, *layer, several, pending, begin_rename || form_rename)) {
    ImGui::EndPopup();
    return;
  }
  if (begin_rename) {
    if (auto commit = begin_rename(layer->id, layer->name)) pending.push_back(std::move(*commit));
  } else {
    pending.emplace_back("layer.select", json{{"layer", layer->id}});
    pending.emplace_back(std::string(kRenameLayer), nullptr);
  }
  ImGui::EndPopup();
}

void open_layer_row_style_menu(AppState& state, uint64_t layer_id) {
  request_layer_popup(state, kRowStyleMemoryId, layer_id);
}

void layer_row_style_popup(AppState& state) {
  bool began = false;
  const doc::Layer* layer = begin_layer_popup(state, kRowStyleMemoryId, row_style_popup_id(), began);
  if (!began) return;
  if (!layer || !state.hooks.layer_row_style_menu)
    ImGui::CloseCurrentPopup();  // the layer is gone, or nothing draws the menu: nothing to act on
  else
    state.hooks.layer_row_style_menu(state, layer->id);
  ImGui::EndPopup();
}

}  // namespace qv::ui
