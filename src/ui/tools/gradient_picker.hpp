// The Gradient tool's gradient picker in the options bar: a thumbnail of the current gradient (its
// stops resolved with the current colours) that opens a popup showing the Gradients panel, where
// choosing a gradient makes it the current one.
#pragma once

#include <array>
#include <span>

#include "edit/gradients/gradient_presets.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// The thumbnail's straight RGBA at t: transparent without stops; the first stop's colour up to it (or
// with one stop), the last one's beyond it; between two stops RGBA interpolated linearly, no midpoints.
std::array<float, 4> gradient_thumb_color(std::span<const edit::RenderStop> stops, float t);

// The stops from left to right over a checkerboard of 5-point cells, filling `rect`.
void paint_gradient_ramp(RectF rect, std::span<const edit::RenderStop> stops);

// A 114 × 20 thumbnail: the stops over a checkerboard in its left 96 points, outlined in the accent
// colour while hovered (the border colour otherwise), and the combos' chevron 7 points from its right edge;
// the hovered pointer is a hand with the tooltip "Click to pick a gradient".
Response gradient_thumb_button(std::span<const edit::RenderStop> stops);

// The popup's body: at least 300 points wide and 340 tall, holding the Gradients panel; greyed, with
// "needs `gradient.presets.select`" over it, while no command picks a gradient.
void gradient_picker_popup_body(AppState& state);

// The thumbnail of the engine's current gradient, the anchor of the popup; a click opens it, another
// closes it.
void gradient_picker(AppState& state);

}  // namespace qv::ui
