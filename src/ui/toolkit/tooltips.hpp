// Whether the interface shows tooltips. The toolkit draws a tooltip the frame its item is hovered; with
// tooltips off, the frame's tooltip windows are dropped before the frame is rendered, wherever they were
// opened from. A tooltip also waits until the pointer has rested on its item for the delay.
#pragma once

#include <cstdint>

namespace qv::ui {

inline constexpr double kTooltipDelaySeconds = 0.35;

// Turns tooltips on or off for the frames that follow; true when that changed what was in force.
bool set_tooltips_shown(bool shown);
bool tooltips_shown();

// The delay's clock, fed once a frame: whether a tooltip is asked for this frame, over which item (the
// toolkit's hovered id) in which window, at `now` seconds. True once the same item has asked for one in
// every frame for the delay; a frame without a request, or another item, starts it again.
bool tooltip_due(uint32_t item, uint32_t window, bool requested, double now);

// Between the frame's last widget and its rendering: hides the tooltip windows when tooltips are off or
// not yet due. Ends the toolkit's frame (rendering then only renders).
void finish_frame_tooltips();

}  // namespace qv::ui
