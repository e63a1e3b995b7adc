#include "ui/panels/layers/layers_list.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "doc/tree.hpp"
#include "engine/engine.hpp"
#include "ui/panels/layers/layer_row.hpp"
#include "ui/panels/layers/smart_filter_rows.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/icons.hpp"
#include "ui/toolkit/widget_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

namespace {

using Entry = doc::LayerIndexEntry;

constexpr uint64_t kListMarksKey = 0x6c617965726d726bull;  // "layermrk"
constexpr float kEffectRowHeight = 22, kEffectIndent = 16, kEffectEye = 12;

// Per index entry, rebuilt each frame in one reused buffer: the selection, what isolation keeps, and
// folded effects, so no row searches a list.
enum Mark : uint8_t { kSelected = 1, kKept = 2, kCollapsed = 4 };

struct EffectKindRow {
  std::string_view key, label;
};
constexpr EffectKindRow kEffectKinds[] = {
    {"dropShadow", "Drop Shadow"},
    {"innerShadow", "Inner Shadow"},
    {"outerGlow", "Outer Glow"},
    {"innerGlow", "Inner Glow"},
    {"stroke", "Stroke"},
    {"colorOverlay", "Color Overlay"},
    {"gradientOverlay", "Gradient Overlay"},
    {"patternOverlay", "Pattern Overlay"},
    {"satin", "Satin"},
    {"bevelEmboss", "Bevel & Emboss"},
};
static_assert(std::size(kEffectKinds) == doc::kEffectKindCount);

ImVec2 v2(float x, float y) { return ImVec2(x, y); }

// Space owed to rows that were not drawn, taken in one piece before the next drawn one: a long list
// scrolled to its middle costs a few items, not one per row.
struct SkippedSpace {
  float owed = 0;
  void flush() {
    if (owed > 0) ImGui::Dummy(v2(0, owed));
    owed = 0;
  }
};

bool band_visible(float top, float height, const RectF& visible) { return top < visible.y1 && top + height > visible.y0; }

// The effects of one layer as indented sub-rows: a header, then one row per effect.
void effect_rows(const doc::Layer& layer, uint64_t depth, const RectF& visible, bool flat, SkippedSpace& skipped,
                 PendingCommands& pending) {
  const ThemePalette& p = theme_palette();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const size_t count = layer.effects.items.size() + 1;
  for (size_t i = 0; i < count; ++i) {
    const float top = window->DC.CursorPos.y + skipped.owed;
    if (!band_visible(top, kEffectRowHeight, visible)) {
      skipped.owed += kEffectRowHeight;
      continue;
    }
    skipped.flush();
    const bool header = i == 0;
    const size_t kind = header ? 0 : layer.effects.items[i - 1].index();
    const bool on = header ? layer.effects.enabled : doc::effect_enabled(layer.effects.items[i - 1]);
    const ImVec2 pos = window->DC.CursorPos;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const RectF r{pos.x, pos.y, pos.x + width, pos.y + kEffectRowHeight};
    ImGui::ItemSize(v2(width, kEffectRowHeight));
    const uint64_t salt[2] = {layer.id, i};
    const ImGuiID id = kept_item_id(salt, sizeof salt, window->GetID("effect-row"));
    const ImRect bb(v2(r.x0, r.y0), v2(r.x1, r.y1));
    bool hovered = false, held = false;
    if (ImGui::ItemAdd(bb, id)) (void)ImGui::ButtonBehavior(bb, id, &hovered, &held);
    const bool double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    ImDrawList* dl = window->DrawList;
    if (hovered) dl->AddRectFilled(v2(r.x0, r.y0), v2(r.x1, r.y1), toolkit_colour(scale_color(p.hover_fill, 0.35f)));
    if (flat) dl->AddLine(v2(r.x0 + 30.5f, r.y0), v2(r.x0 + 30.5f, r.y1), toolkit_colour(p.separator), 1);
    const float cy = (r.y0 + r.y1) / 2;
    paint_icon(on ? "eye" : "eye-off", r.x0 + 15 - kEffectEye / 2, cy - kEffectEye / 2, kEffectEye,
               on ? p.text_muted : p.text_faint);
    const float column = r.x0 + static_cast<float>(std::min<uint64_t>(depth, 1u << 20)) * 14 + 64 + (header ? 0 : kEffectIndent);
    if (header) paint_icon("sparkles", column - 12 - 5.5f, cy - 5.5f, 11, p.text_secondary);
    const std::string_view label = header ? std::string_view("Effects") : kEffectKinds[kind].label;
    const float limit = r.x1 - 10 - column;
    if (limit >= 8) {
      const ElidedLabel text =
          elided_label_galley(label, InterfaceFont::Proportional, 11.5f, on ? p.text_secondary : p.text_faint, limit);
      paint_elided_label(text, column, cy - text.height / 2);
    }
    // The Layer Style dialog edits the active layer; its page is the row's effect.
    if (double_clicked)
      pending.emplace_back(header ? std::string("layer.layerStyle.blendingOptions")
                                  : "layer.layerStyle." + std::string(kEffectKinds[kind].key),
                           nlohmann::json());
  }
}

}  // namespace

void flatten_layer_rows(const doc::LayerIndex& index, bool all_groups, std::vector<LayerListRow>& out) {
  out.clear();
  const auto& entries = index.entries();
  uint32_t at = index.top();
  // Walked without a stack: down into an open group's top child, else to the layer below, else back up
  // to the first ancestor that has a layer below it.
  while (at != Entry::kNone) {
    const Entry& e = entries[at];
    out.push_back({e.layer, e.depth, at});
    const doc::GroupContent* g = e.layer->group();
    if (g && (g->expanded || all_groups) && e.top_child != Entry::kNone) {
      at = e.top_child;
      continue;
    }
    while (at != Entry::kNone && entries[at].below == Entry::kNone) at = entries[at].parent;
    if (at != Entry::kNone) at = entries[at].below;
  }
}

std::optional<std::string_view> layer_kind_filter_name(doc::LayerKind kind) {
  switch (kind) {
    case doc::LayerKind::Raster: return "pixel";
    case doc::LayerKind::Adjustment:
    case doc::LayerKind::Fill: return "adjustment";
    case doc::LayerKind::Text: return "type";
    case doc::LayerKind::Shape: return "shape";
    case doc::LayerKind::Smart: return "smart";
    case doc::LayerKind::Group: break;
  }
  return std::nullopt;
}

std::string_view effect_section_key(size_t kind) { return kind < std::size(kEffectKinds) ? kEffectKinds[kind].key : ""; }
std::string_view effect_row_label(size_t kind) { return kind < std::size(kEffectKinds) ? kEffectKinds[kind].label : ""; }

void layers_list_body(AppState& state, const LayersListInput& in, PendingCommands& pending) {
  if (!in.document || !in.index) return;
  const doc::Document& document = *in.document;
  const doc::LayerIndex& index = *in.index;
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);

  // The marks of this frame's selection, isolation and folded effects.
  std::vector<uint8_t>& marks = state.widget_memory.get_or_default<std::vector<uint8_t>>(kListMarksKey);
  marks.assign(index.size(), 0);
  for (doc::LayerId id : in.selected)
    if (auto e = index.find(id)) marks[*e] |= kSelected;
  // An isolated layer keeps its own row and those of the groups around it.
  for (doc::LayerId id : in.isolated)
    if (auto e = index.find(id))
      for (uint32_t a = *e; a != Entry::kNone && !(marks[a] & kKept); a = index.entries()[a].parent) marks[a] |= kKept;
  if (slot)
    for (doc::LayerId id : slot->collapsed_effects)
      if (auto e = index.find(id)) marks[*e] |= kCollapsed;
  const std::vector<std::string>& kinds = state.layer_kind_filter;
  const bool several = in.selected.size() >= 2;

  std::vector<LayerRowRecord>& records = drawn_rows(state.widget_memory);
  records.clear();
  const LayerRowFrame frame = begin_layer_rows(state, document);
  const float row_height = frame.compact ? 32 : 46;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, v2(ImGui::GetStyle().ItemSpacing.x, 0));
  SkippedSpace skipped;
  for (const LayerListRow& row : in.rows) {
    const doc::Layer& layer = *row.layer;
    if (row.entry >= marks.size()) continue;
    const uint8_t mark = marks[row.entry];
    if (!in.isolated.empty() && !(mark & kKept)) continue;
    if (!kinds.empty()) {
      const std::optional<std::string_view> name = layer_kind_filter_name(doc::layer_kind(layer.content));
      if (!name || std::find(kinds.begin(), kinds.end(), *name) == kinds.end()) continue;
    }
    const float top = window->DC.CursorPos.y + skipped.owed;
    const bool needed = layer.is_group() || frame.drag == layer.id || frame.dragging_press == layer.id || frame.context_layer == layer.id ||
                        frame.rename_layer == layer.id || in.reveal == layer.id;
    bool drew = false;
    if (!needed && !band_visible(top, row_height, frame.visible)) {
      skipped.owed += row_height;
    } else {
      drew = true;
      skipped.flush();
      LayerRowFlags flags;
      flags.selected = mark & kSelected;
      flags.active = in.active == layer.id;
      flags.several_selected = several;
      flags.effects_collapsed = mark & kCollapsed;
      layer_row(state, frame, document, layer, row.depth, flags, pending);
      if (in.reveal == layer.id) {
        const float bottom = window->DC.CursorPos.y;
        const ImRect clip = window->ClipRect;
        if (top < clip.Min.y - 0.5f) ImGui::SetScrollY(window->Scroll.y - (clip.Min.y - top));
        else if (bottom > clip.Max.y + 0.5f) ImGui::SetScrollY(window->Scroll.y + (bottom - clip.Max.y));
      }
    }
    // Only a drawn row has its filters drawn beneath it; one scrolled away owes their space.
    if (drew) {
      smart_filter_rows(state, layer, row.depth, pending);
    } else if (const auto* smart = std::get_if<doc::SmartObject>(&layer.content); smart && !smart->smart_filters.empty()) {
      skipped.owed += kEffectRowHeight * static_cast<float>(smart->smart_filters.size() + 1);
    }
    if (!layer.effects.items.empty() && !(mark & kCollapsed))
      effect_rows(layer, row.depth, frame.visible, frame.compact, skipped, pending);
  }
  skipped.flush();
  ImGui::PopStyleVar();

  // A rename whose row is gone (deleted, filtered away, folded into a group, or another document's)
  // ends here, as leaving its field would.
  if (const LayerRenameState* rename = current_layer_rename(state.widget_memory)) {
    const bool drawn = rename->document_id == document.id &&
                       std::any_of(records.begin(), records.end(),
                                   [&](const LayerRowRecord& r) { return r.layer_id == rename->layer_id; });
    if (!drawn)
      if (auto command = finish_layer_rename(state, true)) pending.push_back(std::move(*command));
  }
}

nlohmann::json layer_rows_json(const AppState& state) {
  nlohmann::json rows = nlohmann::json::array();
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  const std::vector<LayerRowRecord>* records = drawn_rows(state.widget_memory);
  if (!slot || !slot->document || !records) return rows;
  // Each place as far as it shows: a row partly out of view is named by its part in view (where a click
  // reaches it), a piece of it wholly out of view by null, and a row drawn but not in view not at all.
  const auto visible = [](const RectF& r) { return r.x1 > r.x0 && r.y1 > r.y0; };
  const auto rect_in = [&](const RectF& r, const RectF& shown) {
    const RectF in{std::max(r.x0, shown.x0), std::max(r.y0, shown.y0), std::min(r.x1, shown.x1),
                   std::min(r.y1, shown.y1)};
    return visible(in) ? nlohmann::json::array({in.x0, in.y0, in.x1, in.y1}) : nlohmann::json();
  };
  for (const LayerRowRecord& r : *records) {
    const doc::Layer* layer = doc::find_layer(*slot->document, r.layer_id);
    if (!layer || !visible(r.shown)) continue;
    const bool selected = std::find(slot->selected_layers.begin(), slot->selected_layers.end(), r.layer_id) !=
                          slot->selected_layers.end();
    nlohmann::json target;
    if (slot->active_layer_id == r.layer_id) {
      if (state.vector_mask_target && layer->vector_mask) target = "vectorMask";
      else if (layer_mask_targeted(state)) target = "mask";
      else target = "pixels";
    }
    rows.push_back({{"id", r.layer_id},
                    {"name", layer->name},
                    {"depth", r.depth},
                    {"selected", selected},
                    {"visible", layer->visible},
                    {"target", std::move(target)},
                    {"rect", rect_in(r.row, r.shown)},
                    {"eye", rect_in(r.eye, r.shown)},
                    {"thumbnail", rect_in(r.thumbnail, r.shown)},
                    {"nameRect", r.name_shown ? rect_in(r.name, r.shown) : nlohmann::json()}});
  }
  return rows;
}

}  // namespace qv::ui
