// The Layer Comps panel: which comp shows as selected, the list of comps with the document's own state
// above them, the button row, and the one command the list or the buttons asked for in a frame, run
// after both are drawn.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "doc/document.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

inline constexpr float kLayerCompRowHeight = 26;

// What the list and the button row hand back in one frame. A later request replaces an earlier one.
struct LayerCompsExchange {
  std::optional<uint32_t> new_selection;
  std::optional<std::pair<std::string, nlohmann::json>> request;
  void ask(std::string id, nlohmann::json params) { request.emplace(std::move(id), std::move(params)); }
};

// The palette roles the list paints with.
struct LayerCompsColours {
  Rgba8 item_fill, text_primary, text_secondary, text_faint, icon_color, accent, separator_color, warning_color,
      list_selected_fill;
};
LayerCompsColours layer_comps_colours(const ThemePalette& palette);

// The picked comp when the document still has it, else the last applied one when it has that, else none.
std::optional<uint32_t> resolved_layer_comp(const doc::Document& document, std::optional<uint32_t> picked);

// The list in the current window: "Last Document State" (it restores the saved state only while a comp
// is applied and the document holds one; otherwise it is drawn unavailable with the reason), then the
// hint when there are no comps, else a row per comp: its check box column applies it, its name selects
// it, a double click applies it, its three toggles ask "layerComp.setOptions" with the flipped option,
// and its warning (recorded layers since deleted) asks to clear the warnings. Rows are noted as
// "qv-comp-row.{id}", the toggles as "qv-comp-{visibility|position|appearance}.{id}", the warning as
// "qv-comp-warning.{id}" and the first row as "qv-comp-last-state".
void layer_comps_list(float row_height, std::optional<uint32_t> applied, const LayerCompsColours& colours,
                      const doc::Document& document, std::optional<uint32_t> selected, LayerCompsExchange& out);

// After the list and the buttons: a new selection is kept, the request runs (its failure goes to the
// status line), and after "layerComp.new" the selection follows the new last applied comp.
void finish_layer_comps_frame(AppState& state, LayerCompsExchange exchange);

// The panel body in the current window.
void layer_comps_panel(AppState& state);

}  // namespace qv::ui
