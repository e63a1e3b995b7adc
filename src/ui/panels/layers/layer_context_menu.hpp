// The context menu of a Layers row: the Layer menu's common commands shaped by the row's layer (group
// or not, content kind, mask, clipping, effects), by the document's selection and by whether the row
// is one of several selected layers, then "Rename Layer…". A chosen entry is queued for the panel to
// run once it is drawn; an entry whose command is registered nowhere is left out.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/state/panel_records.hpp"

namespace qv::doc {
struct Layer;
}

namespace qv::ui {

struct AppState;

// An item (translated label and command id) or, with an empty id, a separator.
struct LayerMenuEntry {
  std::string label;
  std::string_view command;
  bool separator() const { return command.empty(); }
  friend bool operator==(const LayerMenuEntry&, const LayerMenuEntry&) = default;
};

// The entries in their order. `several`: two or more layers are selected and the row's is one of them.
std::vector<LayerMenuEntry> layer_context_menu_items(const doc::Layer& layer, bool several,
                                                     bool has_selection);

// What the menu draws of `entries`: the items whose command is `known`, and a separator only between
// two of them (never first, last or twice in a row).
std::vector<LayerMenuEntry> drawn_layer_menu_entries(std::vector<LayerMenuEntry> entries,
                                                     const std::function<bool(std::string_view)>& known);

// The menu's body in the current popup, at least 220 points wide. An entry whose command is neither in
// the engine's catalogue nor in the static menu table is skipped, and a separator is drawn only after
// an item; one of the menu table's whose command is not registered yet is greyed with "needs `{id}`".
// An item is enabled as the menus enable its command: for one of several selected layers, as the
// selection stands; for any other row, as if its layer were already the active and only selected one,
// since choosing the item first selects it ("layer.select"), and greyed with the reason it would have
// then. The chosen command is queued with null parameters, as a menu row runs it. True when "Rename Layer…" was
// chosen; it is greyed while `rename_available` is false.
bool layer_context_menu(AppState& state, const doc::Layer& layer, bool several, PendingCommands& pending,
                        bool rename_available = true);

// Starts the inline rename of a layer (its id and current name); a rename of another layer still in
// progress ends, and its commit, when it has one, is handed back to be queued.
using LayerRenameStarter = std::function<std::optional<std::pair<std::string, nlohmann::json>>(
    uint64_t layer, std::string_view name)>;

// The menu as the Layers panel shows it: the popup "qv-layer-context", opened for one layer by
// `open_layer_context_menu` (a row's secondary click; it opens at the next `layer_context_popup`, so it
// may be asked for outside a frame). `layer_context_popup` draws it once per frame in the panel's
// window while it is open, and closes it when its layer is gone from the active document. "Rename
// Layer…" starts the inline rename through `begin_rename`; without one it selects the layer and asks
// for the name with the menus' "layer.renameLayer" form (greyed when that is not registered either).
inline constexpr std::string_view kLayerContextPopup = "qv-layer-context";
void open_layer_context_menu(AppState& state, uint64_t layer_id);
void layer_context_popup(AppState& state, PendingCommands& pending, const LayerRenameStarter& begin_rename);

// A row's style menu ("qv-layer-row-style", the application's `layer_row_style_menu` hook): opened for
// one layer by a click on the row's "fx" badge, drawn by `layer_row_style_popup` once per frame while it
// is open, and closed when its layer is gone from the active document.
inline constexpr std::string_view kLayerRowStylePopup = "qv-layer-row-style";
void open_layer_row_style_menu(AppState& state, uint64_t layer_id);
void layer_row_style_popup(AppState& state);

}  // namespace qv::ui
