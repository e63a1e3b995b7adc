// What the canvas reads of the pointing devices each frame before the tools see an event: the pressure
// of pens and touches (with the tablet-pressure preference), the pen's eraser end switching to the
// Eraser and back, and the smoothing each painting tool keeps for itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "paint/brush_settings.hpp"
#include "ui/canvas/gestures/tools.hpp"
#include "ui/state/canvas_records.hpp"
#include "ui/state/frame_records.hpp"

namespace qv::ui {

struct AppState;

// The drag samples of a frame for the button that drives the drag: every move, from the start of the
// frame or from the button's press when the frame holds one, up to the button's release.
std::vector<std::array<float, 2>> drag_samples(std::span<const PointerTrailEvent> events, uint8_t button);
// The tools that take every move of a frame, so fast strokes keep their shape at low frame rates.
bool is_sampling_tool(Tool tool);

// The frame's touches: a force seen one frame is kept until a frame after its touch ends; forces that
// are not finite are ignored, others held within 0…1.
void update_touch_pressure(PointerDeviceState& devices, std::span<const TouchSample> touches);
// The pressure of the frame's pointer events: the pen's, else the touch's, else 1; always 1 with the
// preference off.
float event_pressure(const PointerDeviceState& devices, const std::optional<StylusState>& stylus);
// Turning the pen to its eraser end selects the Eraser; turning it back restores the tool it replaced
// unless another tool was chosen meanwhile. Only between strokes, so a flip during a stroke acts after it.
void apply_pen_end(AppState& state, const std::optional<StylusState>& stylus);
// Brush, Pencil and Eraser each keep their own smoothing: switching between them stores the current
// smoothing under the tool that had it and loads the new tool's (the default when it has none).
void switch_tool_smoothing(AppState& state);

}  // namespace qv::ui
