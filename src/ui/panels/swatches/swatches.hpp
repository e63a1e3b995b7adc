// The Swatches tab: a fixed palette of 40 colours that set the foreground (click) or background
// (secondary click) colour, and the eyedropper button that picks the Eyedropper tool. Both write the
// interface state in place: no command, no undo step.
#pragma once

#include <array>
#include <cstdint>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

struct AppState;

// The palette, 4 rows of 10, as 8-bit sRGB bytes.
using SwatchColour = std::array<uint8_t, 3>;
extern const std::array<SwatchColour, 40> kSwatchColours;

// The side of one swatch for the width the grid has: floor((width − 36) / 10), never below 1 point;
// the pitch is the side plus 4.
float swatch_side(float available_width);

// The grid over the available width, then the eyedropper button and the hint. Each swatch is noted as
// "qv-swatch.{index}".
void swatches_grid(AppState& state);
// The "pipette" toggle, selected while the Eyedropper is the tool; a click makes it the tool
// ("qv-eyedropper-tool").
Response eyedropper_options(AppState& state);

}  // namespace qv::ui
