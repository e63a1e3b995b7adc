// Whether the pointer rests on an area of a toolkit window where no other window or popup covers it:
// the one hover test of the menus and the on-canvas boxes.
#pragma once

struct ImGuiWindow;

namespace qv::ui {

// The pointer's position of this frame lies in [min, max] (edges included, not clipped to the window)
// and the topmost window there is `region` itself. False without a pointer position.
bool pointer_over_rect(const ImGuiWindow* region, float min_x, float min_y, float max_x, float max_y);

}  // namespace qv::ui
