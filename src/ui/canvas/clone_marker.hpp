// Where the Healing Brush and the Clone Stamp sample from, drawn over the canvas as a small crosshair:
// the Clone Source panel's active source (mapped for the stroke in progress), the aligned offset of the
// last stroke, or the point of the last Alt-click.
#pragma once

#include <array>
#include <optional>

#include "ui/canvas/overlay_shapes.hpp"
#include "ui/canvas/view.hpp"

namespace qv::ui {

struct AppState;

// The point the active one of the engine's five clone sources samples for `reference`: the reference's
// offset from the source's anchor mapped as a stroke maps it (turned, then divided by the scales and
// flips) and added to the source point; the source point itself without a reference or an anchor; none while
// that source is not set.
std::optional<std::array<double, 2>> clone_source_point(const AppState& state, std::optional<std::array<double, 2>> reference);

// The crosshair (arms of 7 points: 3 points black at alpha 160 under 1 point white) at the source of the
// active Healing Brush or Clone Stamp; nothing for other tools or without a source.
OverlayShapes clone_source_marker(const AppState& state, const CanvasMapping& view);
// The same into `out`, replacing what it held and reusing its storage (the canvas's per-frame form).
void clone_source_marker(const AppState& state, const CanvasMapping& view, OverlayShapes& out);

}  // namespace qv::ui
