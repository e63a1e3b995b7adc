// The caption cell that opens a row of a settings dialog: a fixed space with its text right-aligned 6
// points inside its right edge and centred vertically, so the controls after it line up row under row.
#pragma once

#include <string_view>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// Takes `width` × `height` points from the layout and paints `text` (shown as given) at 12 points in
// `colour`; an empty text leaves the cell blank.
void row_label_cell(float width, float height, Rgba8 colour, std::string_view text);

}  // namespace qv::ui
