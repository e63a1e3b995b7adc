// Pointer input on the canvas reaching the tools: the one entry every canvas pointer event goes
// through (the window's and the control port's alike), the drag record from press to release, the
// click tools' commands, the command a finished drag issues, the pending crop, and the live preview of
// a brush stroke, painted while the pointer moves and committed with the same random seed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "ui/canvas/view/snap.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"

namespace qv::ui {

struct AppState;
struct ToolOptions;

// Runs a command of a canvas tool through the menu hook; a failure reaches the status line as an error,
// a success clears an error shown there.
base::expected<nlohmann::json, std::string> run_canvas_command(AppState& state, std::string_view id, nlohmann::json params);

// An Alt-press of the Healing Brush or the Clone Stamp: the point rounded (halves away from zero) is
// sent as "cloneSource.set" {"source": [x, y]}; once taken it is the interface's clone source (the
// aligned offset cleared) and the status reads "Clone source set at x, y". A refused or unregistered
// command shows its error instead and keeps the source as it was.
void set_clone_source(AppState& state, double x, double y);

// Brush, Pencil, Eraser, Background Eraser and Spot Healing Brush through Sponge.
bool is_stroke_tool(Tool t);
// The stroke tools and Quick Selection: the tools whose secondary click opens the brush popup.
bool is_brush_like_tool(Tool t);
// The interface state's tool byte as a tool (an unknown byte is the Brush).
Tool current_tool(const AppState& state);

// Ends the temporary tool of the held keys (and a pan it was making) as if its keys had been let go.
void release_temporary_tool(ToolPointerState& t);

// "replace", "add", "subtract" or "intersect": Shift+Alt intersect, Shift add, Alt subtract, else the
// options bar's mode (0 to 3; above 3 intersect).
std::string selection_mode_name(uint8_t mode, const PointerModifiers& mods);
// The "target" of paint commands from the interface: a channel, the quick mask, the mask or pixels.
nlohmann::json active_edit_target(const AppState& state);
// Which of those it is, for the checks a frame makes without building the value.
enum class EditTargetKind : uint8_t { Pixels, Mask, QuickMask, Channel };
EditTargetKind active_edit_target_kind(const AppState& state);

// The one entry of canvas pointer events. A position that is no number or lies beyond
// `kCanvasPositionLimit` reaches no tool (the status line says it was ignored).
void handle_canvas_pointer(AppState& state, const CanvasPointerEvent& event, PointerModifiers mods);
// A pointer sample given in document pixels (phase 0 press, 1 drag, 2 release), as the control port
// injects them: the same tool handling as the window's own pointer.
void canvas_pointer_sample(AppState& state, uint8_t phase, float pressure, double x, double y, KeyMods mods);

// Marquee corners for the options and the drag (square with Shift, from the centre with Alt, when
// pressed during the drag; fixed ratio and fixed size styles).
std::pair<std::array<double, 2>, std::array<double, 2>> constrain_marquee_rect(const ToolOptions& options,
                                                                               const StrokeRecord& record,
                                                                               std::array<double, 2> current);
// The command a finished drag runs, by a case for every tool: the tools whose gesture committed at the
// press or through its own handler send nothing more; a drag that cannot commit, or a tool that does
// not draw on the canvas, says why in the status line.
void commit_stroke(AppState& state, StrokeRecord record);
// The Polygonal Lasso's selection from its points (more than two), the list emptied, combined with
// the selection as Shift and Alt chose: those held at its first corner's press, else at the `closing`
// click (none for Enter).
void close_polygon_lasso(AppState& state, const PointerModifiers& closing);
// "image.crop"'s parameters for a crop box: x and y rounded half away from zero (null when not finite),
// width and height max(round(side), 1) (null when infinite), and the Delete Cropped Pixels option.
nlohmann::json crop_command_params(const ToolPointerState::PendingCrop& crop, bool delete_cropped);
// Confirms the pending crop, taking it out of the state: "image.crop" on its rounded rectangle, then the
// view fits the result; true then, or when no box is pending. A refused crop changes no view and shows
// its text as an error status.
bool commit_crop(AppState& state);
// Samples the document's pixel into the foreground (background with Alt) colour; transparent pixels
// change nothing.
void pick_color_at(AppState& state, double x, double y, const PointerModifiers& mods);

// One frame of the pointer over the interactive canvas, as the window reports it (screen points).
struct CanvasPointerFrame {
  std::optional<std::array<float, 2>> pointer;
  std::array<float, 2> delta{};
  bool over_canvas = false;  // over the canvas and no window of the interface in the way
  bool pressed = false, down = false, released = false;  // the primary button
  bool middle_down = false, middle_pressed = false;
  bool secondary_pressed = false, secondary_down = false, secondary_released = false;
  bool space = false;  // the Hand's key held, whatever the modifiers (a figure being drawn moves)
  TemporaryTool temporary_keys = TemporaryTool::None;  // what the held chords select
  bool double_clicked = false;  // the primary button, twice
  bool context_click = false;   // a click released with the secondary button, pressed on the canvas
  bool long_touch = false;      // a finger held still on the canvas: a secondary click where it rests
  std::optional<std::array<float, 2>> press_origin;  // where this frame's press began
  std::span<const PointerTrailEvent> trail;  // the frame's pointer events, in order
  float pressure = 1;
  PointerModifiers mods;
};
// Turns a frame's pointer into view pans (Hand, Space, middle button), Zoom tool clicks and the tool
// events of `handle_canvas_pointer`; true when the view was panned (the tool overlays then wait).
bool route_canvas_pointer(AppState& state, CanvasView& view, const CanvasRect& rect, bool flip,
                          const CanvasPointerFrame& frame);

// The parameters of "paint.stroke" and "paint.pencil" for a record's points.
nlohmann::json build_stroke_params(const AppState& state, Tool tool, bool erase, std::span<const StrokePoint> points);

// Brush, Pencil, Eraser, Background Eraser and the ten retouching tools from Spot Healing to Sponge.
bool is_painting_tool(uint8_t tool);

// The frame's decision: a temporary tool in force when the primary button goes down (or that starts
// while it is down) stays until the button is released, whatever the keys do meanwhile. `suppress`
// keeps a new one from starting. `latch` is the previous frame's answer.
TemporaryTool active_temporary_tool(std::optional<TemporaryTool>& latch, TemporaryTool from_keys, bool primary_down,
                                    bool suppress);

}  // namespace qv::ui
