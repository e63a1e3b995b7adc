// Small rules of the canvas's input and geometry that several tools and the window share: keeping the
// window and its menus on the monitor, wheel and pinch zoom, the Zoom tool's click and drag, straight
// lines with Shift, the stylus cell, and the frame's timing record.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/canvas/view/view.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/frame_records.hpp"

namespace qv::ui {

// ---------------------------------------------------------------- window fit and menu area

// The window's geometry as the window system reports it, in points on the desktop; absent values
// have not been reported yet.
struct WindowGeometry {
  std::optional<std::pair<float, float>> monitor;  // width, height
  std::optional<CanvasRect> inner;                      // the client area
  std::optional<CanvasRect> outer;                      // with the frame
  bool maximized = false;
  bool fullscreen = false;
};
inline constexpr float kTaskbarAllowance = 48;

// The keyboard's modifiers with the Modifier Keys window's latched ones added by a logical or; a
// latched Ctrl is both the Ctrl modifier and the platform's command modifier.
KeyMods with_latched_modifiers(KeyMods keyboard, const LatchedModifiers& latched);

// Once per window, as soon as its geometry is known: true when a window larger than its monitor (less
// the taskbar) should be maximized. `checked` is set once the check has been made.
bool maximize_oversized_window(bool& checked, const WindowGeometry& g);
// Where menu levels may open: `r` (the screen in window coordinates) within the monitor the window
// sits on, above the taskbar; `r` itself when that leaves too little room.
CanvasRect menu_safe_area(const WindowGeometry& g, const CanvasRect& r);

// ---------------------------------------------------------------- wheel and Zoom tool

// The frame's scroll input and what it does (`WheelInput`, `WheelAction`) are the canvas view's.
// `alt_memory` keeps the kind of the last wheel event, since one step is spread over several frames.
WheelAction canvas_wheel_action(bool& alt_memory, const WheelInput& in, bool zoom_with_scroll_wheel);

inline constexpr float kZoomPresets[] = {0.01f, 0.02f, 0.03f, 0.05f, 0.0667f, 0.1f, 0.125f, 0.1667f, 0.25f, 0.333f, 0.5f,
                                         0.6667f, 1, 2, 3, 4, 5, 6, 8, 12, 16, 32};
// The Zoom tool: a click steps to the next preset (Alt: the previous), a drag fills the view with the
// dragged rectangle, a scrubby drag zooms continuously. `zoom` and `center` (of the canvas rectangle
// `screen`, mirrored with `flip`, its pixels `pixel_aspect` times as wide as high) change in place; true
// while a drag is handled.
bool zoom_tool_drag(const CanvasRect& screen, bool flip, std::optional<ZoomDrag>& drag, float& zoom, std::pair<float, float>& center,
                    std::optional<std::pair<float, float>> pointer, DragPhase phase, bool scrubby, bool alt,
                    float pixel_aspect = 1);

// ---------------------------------------------------------------- straight lines with Shift

struct LineConstraint {
  enum class State : uint8_t { Idle, Anchored, Locked } state = State::Idle;
  double cos = 1, sin = 0;
  double anchor_x = 0, anchor_y = 0;
};
inline constexpr uint8_t kToolGradient = 17;

using DocPoint = std::pair<double, double>;
// The point a painting or gradient drag goes to: with Shift a painting drag keeps to the first of eight
// directions it moves 3 screen points along, and a gradient snaps to the nearest of eight.
DocPoint constrain_drag_angle(uint8_t tool, LineConstraint& c, DocPoint gradient_start, DocPoint drag_start,
                              DocPoint pointer, bool shift, float zoom);

// What the canvas draws for a Shift-click line: the line from the last stroke's end (the one the tools
// keep for their document) to the pointer and the brush outline at the pointer (`brush_cursor`: when
// the painting cursor does not show the tip itself).
struct LinePreview {
  std::pair<float, float> from, to;
  std::optional<float> brush_radius;
};
std::optional<LinePreview> paint_line_preview(const AppState& state, const CanvasMapping& view, std::pair<float, float> pointer,
                                              uint8_t tool, bool shift, bool stroke_in_progress,
                                              const std::optional<ToolPointerState::LastStrokeEnd>& last,
                                              bool brush_cursor);

// Out-of-range values are brought into range (pressure 0..1, NaN 1; tilts −90..90; rotation 0..360).
void write_stylus_state(StylusCell& cell, std::optional<StylusState> state);
std::optional<StylusState> read_stylus_state(const StylusCell& cell);

// ---------------------------------------------------------------- timings

// Milliseconds kept to two decimals (halves away from zero), in the canvas's timing record.
void record_timing_span(PerfTiming& t, std::string_view name, double ms);

// Switches the interface theme (by index) and applies its palette, also when it is the current one.
void set_theme(AppState& state, size_t theme);
// A theme the user chose (a menu row, the theme button): set_theme, and the Interface preference
// remembers it so that it outlives the run.
void choose_theme(AppState& state, size_t theme);

}  // namespace qv::ui
