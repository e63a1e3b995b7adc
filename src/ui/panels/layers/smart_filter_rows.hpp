// A smart object's filter stack in the Layers panel: under the layer's own row, a "Smart Filters"
// header with the stack's eye and the filter mask's swatch, then one row per filter, the last applied
// on top, each with its eye. An eye queues the command that switches the stack or the filter; a
// double-click on a filter opens its parameter dialog with the filter's stored values.
#pragma once

#include <cstdint>
#include <string>

#include "doc/layer.hpp"
#include "engine/catalogue.hpp"
#include "ui/state/panel_records.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// A filter row's text: an imported filter this program cannot run ("psd.unsupportedFilter") reads as
// its name from the file ("Dorarezoz filter" without one), trailing "..." and "…" taken off, and
// " (kept, not editable)"; any other as the catalogue's label of its command, or the id's last segment.
std::string smart_filter_label(const engine::Catalogue& catalogue, const doc::SmartFilter& filter);

// Draws the rows below the row just drawn for `layer` (at `depth` in the tree), across the available
// width; nothing for a layer that is no smart object or has no filters. The rows' places are noted as
// "qv-smart-filter.{layer}.header" and "qv-smart-filter.{layer}.{index}", their eyes with ".eye" after.
void smart_filter_rows(AppState& state, const doc::Layer& layer, uint64_t depth, PendingCommands& pending);

// The badge at the bottom-right corner of a smart object's thumbnail `thumbnail`; nothing for other
// layers.
void smart_object_badge(const doc::Layer& layer, RectF thumbnail);

}  // namespace qv::ui
