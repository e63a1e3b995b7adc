// Pieces of the Properties panel's sections: the link toggle beside the Canvas section's W and H rows,
// and the Levels editor's "Auto" button at the end of its Channel row. The rows themselves and what
// the flags set off are the sections' own.
#pragma once

#include <functional>
#include <string_view>

#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// Whether the Canvas section's width and height are linked: kept in the toolkit's memory of the window
// under one fixed id, off until first set, never saved.
bool canvas_size_linked();
// The toggle's icon: "link" while linked, "unlink" otherwise.
std::string_view canvas_size_link_icon(bool linked);

// The row with items 4 points apart: a column of 14 points of space over a 22-point toggle (selected
// while linked, tooltip "Link width and height"; a click stores the other state), then a column with
// the W row above the H row, each told whether the two are linked.
void canvas_size_link_row(const std::function<void(bool linked)>& width_row,
                          const std::function<void(bool linked)>& height_row);

// "Auto" at its natural width, placed next in the row (right to left): `auto_levels` is whether it was
// clicked this frame, so the editor takes the levels from the histogram once per click.
void levels_auto_button(RightToLeftRow& row, bool& auto_levels);

}  // namespace qv::ui
