// Whether the interface shows tooltips. The toolkit draws a tooltip the frame its item is hovered; with
// tooltips off, the frame's tooltip windows are dropped before the frame is rendered, wherever they were
// opened from.
#pragma once

namespace qv::ui {

// Turns tooltips on or off for the frames that follow; true when that changed what was in force.
bool set_tooltips_shown(bool shown);
bool tooltips_shown();

// Between the frame's last widget and its rendering: hides the tooltip windows when tooltips are off.
// Ends the toolkit's frame (rendering then only renders).
void finish_frame_tooltips();

}  // namespace qv::ui
