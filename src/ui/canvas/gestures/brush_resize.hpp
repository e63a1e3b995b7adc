// The on-canvas brush resize: with a brush-driven tool, Ctrl+Alt and the primary button (or Alt and the
// secondary one) drag the diameter horizontally and the hardness vertically; the canvas shows the brush
// as a red disc where the drag began, with a readout at the pointer. Every change goes out as
// "tools.setBrush" under one coalesce key per gesture, so a gesture is one undo step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"

namespace qv::ui {

struct AppState;
struct BrushResizeGesture;

// Brush, Pencil, Eraser, Background Eraser, Spot Healing through Sponge, and Quick Selection.
bool is_brush_driven_tool(Tool t);

// One pointer event offered before the tool sees it (kind 0 press, 1 drag, 2 release; document pixels);
// true when the gesture took it.
bool brush_resize_event(AppState& state, uint8_t kind, double x, double y, const PointerModifiers& mods,
                        bool alt_secondary);
// The size and hardness for the pointer at (x, y), sent when they differ from the brush's.
void apply_brush_resize(AppState& state, const BrushResizeGesture& gesture, double x, double y);
// The new size and hardness of a gesture: size = clamp(round(s0 + 2 dx), 1, 5000), hardness = h0 + dy ×
// zoom / 200 held within 0..1 and rounded to hundredths; dx negated when mirrored, a difference that is
// no number counts as 0, a zoom that is not a positive normal number as 1.
std::pair<float, float> brush_resize_values(const BrushResizeGesture& gesture, double x, double y, double zoom,
                                            bool mirrored);
// A gesture left open with every button up (its release lost) ends here; true when one ended.
bool end_brush_resize_if_released(AppState& state, bool any_button_down);

// What the overlay paints while a gesture runs: the disc (a mesh solid to the hardness radius, fading to
// the edge), its two outlines, and where the readout goes with its two rows.
struct BrushResizeOverlay {
  OverlayShapes shapes;
  ScreenPoint readout_at{};
  std::vector<std::pair<std::string, std::string>> rows;  // translated label, value
};
// None while no gesture runs. `pointer`: the pointer's screen position when it is over the window.
std::optional<BrushResizeOverlay> brush_resize_overlay(const AppState& state, const CanvasMapping& view,
                                                       std::optional<ScreenPoint> pointer);

}  // namespace qv::ui
