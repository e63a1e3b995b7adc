// The Properties tab: the properties of the active document's active layer. The document's own page
// when there is no layer to show (none active, an id the document lacks, the Background layer); the
// layer page with its Transform and Align sections for most layers; the size presets of an artboard;
// and for an adjustment layer its settings, its two switches and "Reset to defaults". The panel keeps
// nothing of its own between frames.
#pragma once

#include <cstdint>

#include "doc/adjustment.hpp"
#include "ui/state/panel_records.hpp"

namespace qv::ui {

struct AppState;

// The checkboxes "Adjustment visible" and "Clip to layer below" over the layer's flags; a change queues
// "layer.setProps" with "layer" and "visible" or "clipped". Noted as "qv-props-adjustment-visible" and
// "qv-props-adjustment-clipped".
void adjustment_layer_toggles(bool visible, bool clipped, uint64_t layer_id, PendingCommands& pending);

// The settings of adjustment layer `layer_id` (its stored adjustment `adjustment`): the kind's editor
// over the panel's pending edit of this layer, or over the stored parameters when none is pending; an
// edit the editor commits is sent as one "layer.setAdjustment" unless it leaves the parameters as they
// are. An imported adjustment of a kind this program does not edit, and Invert, show a note instead.
void adjustment_layer_properties(AppState& state, uint64_t layer_id, const doc::Adjustment& adjustment);

// The body of the Properties tab; "No properties" without an active document.
void properties_panel(AppState& state);

}  // namespace qv::ui
