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
#include "ui/canvas/snap.hpp"
#include "ui/canvas/view.hpp"
#include "ui/menus/shortcuts.hpp"
#include "ui/tools/temporary_tools.hpp"

namespace qv::ui {

struct AppState;
struct ToolOptions;

// The current tool, in the order the tool byte of the interface state counts them.
enum class Tool : uint8_t {
  Move, RectMarquee, EllipseMarquee, Lasso, PolygonLasso, MagneticLasso, MagicWand, Crop, Eyedropper, Ruler,
  Note, Count, Brush, Pencil, Eraser, BackgroundEraser, MagicEraser, Gradient, PaintBucket, Type, Hand, Zoom,
  SpotHealing, Healing, CloneStamp, HistoryBrush, Blur, Sharpen, Smudge, Dodge, Burn, Sponge, QuickSelection,
  ObjectSelection, Pen, PathSelection, Rectangle, EllipseShape, Triangle, Polygon, Line, CustomShape, Slice,
  SliceSelect,
};
inline constexpr size_t kToolCount = 44;
// Brush, Pencil, Eraser, Background Eraser and Spot Healing Brush through Sponge.
bool is_stroke_tool(Tool t);
// The stroke tools and Quick Selection: the tools whose secondary click opens the brush popup.
bool is_brush_like_tool(Tool t);
// The interface state's tool byte as a tool (an unknown byte is the Brush).
Tool current_tool(const AppState& state);

// The pointer shapes the canvas asks the toolkit for.
enum class CanvasCursor : uint8_t {
  Default, None, Crosshair, Text, Move, Grab, Grabbing, ResizeHorizontal, ResizeVertical, ResizeNeSw, ResizeNwSe,
  ZoomIn, ZoomOut,
};

// The keys held with a pointer event are the keyboard's modifier record.
using PointerModifiers = KeyMods;

struct CanvasPointerEvent {
  enum class Phase : uint32_t { Press = 0, Drag = 1, Release = 2 } phase = Phase::Press;
  float pressure = 1;
  double x = 0, y = 0;  // document pixels
};

struct StrokePoint {
  double x = 0, y = 0, pressure = 1;
};
struct StrokeRecord {
  std::vector<StrokePoint> points;
  std::array<double, 2> start{};
  PointerModifiers press_mods, mods;
  bool erase = false;
  bool alt_released = false, shift_released = false;
  bool space = false;
  Tool tool = Tool::Brush;
};

// A live brush stroke, opened and fed through the paint commands' own renderer (the shell installs
// it; without one strokes are committed without a preview).
struct LiveStrokeService {
  struct Stroke {
    virtual ~Stroke() = default;
    // The stroke's private document as painted so far.
    virtual engine::DocumentPtr document() const = 0;
    virtual base::expected<geom::Rect, std::string> add(std::span<const StrokePoint> points) = 0;
  };
  // Opens a stroke of "paint.stroke" or "paint.pencil" with the command's parameters (their points
  // painted at once); the first changed area comes with it.
  std::function<base::expected<std::pair<std::unique_ptr<Stroke>, geom::Rect>, std::string>(
      const engine::Engine&, std::string_view id, const nlohmann::json& params)>
      open;
};

struct LiveStrokePreview {
  std::unique_ptr<LiveStrokeService::Stroke> stroke;
  uint64_t seed = 0;
  std::vector<geom::Rect> changed;
  uint64_t document_key = 0;
  uint64_t revision = 0;
  uint64_t preview_id = 0;  // shown under the display key preview_id + changed.size()
  size_t points_sent = 0;
};

// What the pointer state of the canvas tools keeps between events.
struct ToolPointerState {
  std::optional<StrokeRecord> stroke;
  std::vector<std::array<double, 2>> polygon;  // the Polygonal Lasso's points so far
  bool alt_eyedropper = false;
  struct LastStrokeEnd { uint64_t document = 0; std::array<double, 2> end{}; };
  std::optional<LastStrokeEnd> last_stroke_end;
  // The crop box (x0 <= x1, y0 <= y1 after every update), waiting for Enter.
  struct PendingCrop {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const PendingCrop&, const PendingCrop&) = default;
  };
  std::optional<PendingCrop> pending_crop;
  // The Crop tool's drag from press to release: drawing a box where none was (DrawFirst) or over the
  // existing one (DrawOver), moving it, or resizing it by the sides of the edge or corner pressed.
  struct CropDrag {
    enum class Mode : uint8_t { DrawFirst = 0, DrawOver = 1, Move = 2, Resize = 3 } mode = Mode::DrawFirst;
    std::optional<PendingCrop> start_rect;  // the box as it was at the press
    std::array<double, 2> anchor{}, corner{}, last_pos{};  // the draw modes
    std::array<double, 2> press_pos{};                      // moving and resizing
    int8_t h_side = 0, v_side = 0;
  };
  std::optional<CropDrag> crop_drag;
  std::optional<LiveStrokePreview> live;
  bool erasing_press = false;  // a one-shot flag the pointer routing sets before a press
  std::optional<std::array<double, 2>> unsnapped;  // the event's position before snapping
  uint8_t selection_mode = 0;  // the options bar's: replace, add, subtract, intersect
  bool canvas_pressed = false;  // a press on the canvas whose release is still to come
  bool live_feed_suspended = false;  // a frame's drag samples are being delivered: feed the preview after
  bool hand_drag = false;       // that press pans the view
  bool secondary_drive = false;  // that press came from the secondary button, which erases with it
  // The Zoom tool's press in progress: its drag (a rectangle or a scrub), and whether the pointer has
  // left the press point, which turns the click into a drag.
  std::optional<ZoomDrag> zoom_drag;
  bool zoom_moved = false;
  // The temporary tool of this frame, and the previous frame's answer that holds it through a drag.
  TemporaryTool temporary = TemporaryTool::None;
  std::optional<TemporaryTool> temporary_latch;
  std::optional<SnapContext> snap;
};

// Ends the temporary tool of the held keys (and a pan it was making) as if its keys had been let go.
void release_temporary_tool(ToolPointerState& t);

// "replace", "add", "subtract" or "intersect": Shift+Alt intersect, Shift add, Alt subtract, else the
// options bar's mode (0 to 3; above 3 intersect).
std::string selection_mode_name(uint8_t mode, const PointerModifiers& mods);
// The "target" of paint commands from the interface: a channel, the quick mask, the mask or pixels.
nlohmann::json active_edit_target(const AppState& state);

// The one entry of canvas pointer events.
void handle_canvas_pointer(AppState& state, const CanvasPointerEvent& event, PointerModifiers mods);
// A pointer sample given in document pixels (phase 0 press, 1 drag, 2 release), as the control port
// injects them: the same tool handling as the window's own pointer.
void canvas_pointer_sample(AppState& state, uint8_t phase, float pressure, double x, double y, KeyMods mods);

// Marquee corners for the options and the drag (square with Shift, from the centre with Alt, when
// pressed during the drag; fixed ratio and fixed size styles).
std::pair<std::array<double, 2>, std::array<double, 2>> constrain_marquee_rect(const ToolOptions& options,
                                                                               const StrokeRecord& record,
                                                                               std::array<double, 2> current);
// The command a finished drag runs; none when the drag does nothing.
void commit_stroke(AppState& state, StrokeRecord record);
// The Polygonal Lasso's selection from its points (more than two), the list emptied.
void close_polygon_lasso(AppState& state, const PointerModifiers& mods);
// Confirms the pending crop: "image.crop" on its rounded rectangle, then the view fits the result.
void commit_crop(AppState& state);
// Samples the document's pixel into the foreground (background with Alt) colour; transparent pixels
// change nothing.
void pick_color_at(AppState& state, double x, double y, const PointerModifiers& mods);

// The pointer's moves and button changes of one frame, in event order (window points).
struct PointerTrailEvent {
  enum class Kind : uint8_t { Move, Press, Release } kind = Kind::Move;
  uint8_t button = 0;
  float x = 0, y = 0;
};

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

}  // namespace qv::ui
