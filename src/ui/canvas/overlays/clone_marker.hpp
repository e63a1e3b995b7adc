// Where the Healing Brush and the Clone Stamp sample from, drawn over the canvas as a small crosshair:
// the Clone Source panel's active source (mapped for the stroke in progress), the aligned offset of the
// last stroke, or the point of the last Alt-click.
#pragma once

#include <array>
#include <optional>

#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"

namespace qv::ui {

struct AppState;

// The point the active one of the engine's five clone sources samples for `reference` (document
// pixels), through the same mapping a stroke of the Clone Stamp or Healing Brush uses: the reference's
// offset from the base turned by the source's rotation and divided by its scales (at least 0.1 %,
// negative when flipped), added to the source point. The base is the source's anchor while Aligned is
// on and it has one, else the first point of the stroke in progress (`stroke_first`), else the
// reference itself (so the source point). The source point itself without a reference; none while
// that source is not set.
std::optional<std::array<double, 2>> clone_source_point(
    const AppState& state, std::optional<std::array<double, 2>> reference,
    std::optional<std::array<double, 2>> stroke_first = std::nullopt);

// The crosshair (arms of 7 points: 3 points black at alpha 160 under 1 point white) at the source of the
// active Healing Brush or Clone Stamp; nothing for other tools or without a source.
OverlayShapes clone_source_marker(const AppState& state, const CanvasMapping& view);
// The same into `out`, replacing what it held and reusing its storage (the canvas's per-frame form).
void clone_source_marker(const AppState& state, const CanvasMapping& view, OverlayShapes& out);

}  // namespace qv::ui
