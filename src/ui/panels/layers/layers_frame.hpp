// What the Layers tab does around its list before it is drawn: it notices a new active layer (and opens
// the groups above it, so its row is in view) and a new tool, and brings the Properties panel forward
// for the layers and tools whose settings live there.
#pragma once

#include <cstdint>
#include <optional>

#include "doc/document.hpp"

namespace qv::ui {

struct AppState;

// Whether the active layer changed since the last frame the Layers tab was drawn, and the layer it is
// now. Only a change within one document counts: another document's index, or no earlier frame, is no
// change.
struct ActiveLayerChange {
  bool changed = false;
  std::optional<doc::LayerId> layer;
};

// Compares the active document's active layer with the one the last frame saw (kept in the state's
// widget memory) and stores the current one. Without an active document nothing is compared or stored.
ActiveLayerChange track_active_layer(AppState& state);

// Opens every closed group above the layer, outermost first, each with one "layer.setExpanded" run
// straight through the dispatcher (waiting for a job it starts); errors are dropped. Nothing for a
// layer not in the active document.
void expand_groups_above(AppState& state, doc::LayerId layer);

// Brings the Properties group forward (shown, on its Properties tab, not collapsed) when the tool
// changed since the last frame to one whose options live there (Type, Pen and the shape tools), or when
// the active layer changed to a Text or Shape layer or a gradient fill. The tool is remembered either
// way; without an active document only a tool change reveals.
void reveal_properties_panel(AppState& state, const ActiveLayerChange& change);

// The three steps above in order, as the Layers tab runs them first every frame.
ActiveLayerChange layers_frame_begin(AppState& state);

// The height of the panel's body (the filter and value rows over the list) with `available` points
// left: all but the footer's own height and the `spacing` the toolkit puts between the body and it, so
// the footer stays pinned at the panel's bottom however short the group is and the body ends where the
// footer begins (a row at the list's foot is never drawn under it); at least one point.
float layers_body_height(float available, float spacing);
// The height of the list's scroll area with `available` points left in the body under the rows above
// it: all of them, but never less than 64 (two rows), the body scrolling to show them when it is shorter.
float layers_list_height(float available);

}  // namespace qv::ui
