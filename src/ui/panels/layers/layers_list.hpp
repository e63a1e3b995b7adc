// The scrolling list of the Layers panel: the layer tree flattened top-most first, each row through the
// two filters (isolation, kind), drawn by `layer_row`, with the layer's effects as indented sub-rows
// under it; a requested layer scrolled into view, and a rename whose row is gone finished. It runs
// nothing: what its rows ask for goes into the panel's pending list.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "doc/layer_index.hpp"
#include "ui/state/panel_records.hpp"

namespace qv::ui {

struct AppState;

// One listed layer: its index entry, the layer and its depth.
struct LayerListRow {
  const doc::Layer* layer = nullptr;
  uint64_t depth = 0;
  uint32_t entry = 0;
};

// The tree as the list shows it: the top-level layers from the top down at depth 0, after a group its
// children likewise one level deeper when the group is expanded or `all_groups` is set. `out` is
// emptied first (its capacity kept).
void flatten_layer_rows(const doc::LayerIndex& index, bool all_groups, std::vector<LayerListRow>& out);

// The kind filter's name of a layer's content: "pixel", "adjustment" (fill layers too), "type",
// "shape", "smart"; none for a group, which no filter entry matches.
std::optional<std::string_view> layer_kind_filter_name(doc::LayerKind kind);

// The section of the Layer Style dialog an effect kind opens ("dropShadow" … "bevelEmboss") and its
// row's label ("Drop Shadow" … "Bevel & Emboss"), by the effect's variant index.
std::string_view effect_section_key(size_t kind);
std::string_view effect_row_label(size_t kind);

struct LayersListInput {
  std::span<const LayerListRow> rows;
  const doc::Document* document = nullptr;
  const doc::LayerIndex* index = nullptr;
  std::span<const doc::LayerId> isolated;  // empty unless the panel is isolated
  std::span<const doc::LayerId> selected;
  std::optional<doc::LayerId> active;
  std::optional<doc::LayerId> reveal;  // a layer to bring into view this frame
};

// Draws the list into the current window (the panel's scroll area).
void layers_list_body(AppState& state, const LayersListInput& input, PendingCommands& pending);

// The rows the list drew last, as the control port reports them: for each, the layer's id, name,
// depth, selected, visible and target ("pixels", "mask", "vectorMask" for the active layer, else null)
// and the places of the row, its eye, thumbnail and name, each only as far as it is in view (null for a
// piece wholly out of view); a row drawn but out of view is left out.
nlohmann::json layer_rows_json(const AppState& state);

}  // namespace qv::ui
