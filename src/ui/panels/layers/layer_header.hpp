// The Layers panel's header rows above its list: the kind filter, the active layer's blend mode and
// opacity, and its locks and fill. They run nothing while drawn: a change joins the panel's pending
// commands, which run once the panel is drawn.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/state/panel_records.hpp"

namespace qv::doc {
struct Layer;
struct Locks;
}  // namespace qv::doc

namespace qv::ui {

// One toggle of the header: its key, icon and (English) tooltip.
struct LayerHeaderToggle {
  std::string_view key, icon, tooltip;
};
// "pixel", "adjustment", "type", "shape", "smart", in the row's order.
std::span<const LayerHeaderToggle> layer_kind_toggles();
// "transparency", "pixels", "position", "artboard", "all", in the row's order.
std::span<const LayerHeaderToggle> layer_lock_toggles();

// A click on a kind's button: an unselected kind joins the end of the list, a selected one leaves it
// with every copy it has there.
void toggle_layer_kind(std::vector<std::string>& filter, std::string_view kind);
// The lock of that key; false for any other key.
bool layer_lock_on(const doc::Locks& locks, std::string_view key);

// The "Kind" box and the five kind buttons ("qv-layers-kind.{key}"), selected while the list holds
// their kind; a click changes the list in the same frame.
void layer_kind_filter_row(std::vector<std::string>& filter);
// The blend mode ("qv-layers-blend"; Pass Through only for a group) and the opacity field, greyed out
// and deaf for the Background layer. A pick queues "layer.setProps" with the mode's name as "blend".
void layer_blend_row_scope(const doc::Layer& layer, bool background, bool pro_layout, PendingCommands& pending);
// "Lock" (when the row has room), the five lock buttons ("qv-layers-lock.{key}"), which work on any
// layer, and the fill field at the row's end, greyed out for the Background layer. A lock's click
// queues "layer.setProps" with {"locks": {key: the lock turned over}}.
void layer_lock_fill_row(const doc::Layer& layer, bool background, bool pro_layout, PendingCommands& pending);

}  // namespace qv::ui
