// The Gradient tool's swatch of the current gradient in the options bar, and its popup of the
// gradient library: a pick there makes the preset the current gradient ("gradient.presets.select",
// greyed with the reason while the catalogue lacks it).
#pragma once

#include <array>
#include <span>

#include "edit/gradients/gradient_presets.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The colour of the swatch's sample at t (0 … 1): transparent without stops; the first stop's colour
// up to it (and with one stop); between two stops the straight mix of the first whose location is not
// below t and the one before it; the last stop's colour after it. Components clamped to 0 … 1.
std::array<float, 4> gradient_sample(std::span<const edit::RenderStop> stops, float t);

// A 114 × 20 point button: the gradient in its left 96 points over a checkerboard, a down triangle at
// its right end, outlined in the accent colour while hovered. Noted under `salt`.
Response gradient_thumb_button(std::span<const edit::RenderStop> stops, std::string_view salt);

// The swatch of the engine's current gradient (its foreground and background stops resolved) as
// "qv-gradient-picker"; a click opens the popup of the library below it, a second click closes it.
void gradient_picker(AppState& state);

}  // namespace qv::ui
