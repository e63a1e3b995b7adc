// The records the canvas's tools, pointer devices, snapping, stroke trail and pop-up menus keep between
// frames, held in the canvas state. What acts on them is the canvas's (ui/canvas: tools.hpp, snap.hpp,
// pointer_input.hpp, stroke_trail.hpp, menus.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "edit/snapping.hpp"
#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "paint/brush_settings.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/state/key_records.hpp"
#include "ui/state/magnetic_records.hpp"
#include "ui/state/pen_records.hpp"
#include "ui/state/tool_table.hpp"
#include "ui/state/view_records.hpp"

namespace qv::ui {

struct SnapContext {
  edit::SnapTargets main, smart;
  enum class Kind : uint8_t { Point = 0, Box = 1, TransformBox = 2, GuidePoint = 3 } kind = Kind::Point;
  std::array<double, 2> box_min{}, box_max{};
  std::array<double, 2> press{};
  bool suspended = false;
  std::vector<edit::SnapLine> last_matches;
};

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
  // A Move-tool drag: the Shift constraint's movement at the previous event, and the Alt copy, made
  // once the drag has really moved (`move_depth` the undo entries before the copy). `move_travelled`
  // turns true once the pointer has gone two screen pixels from the press: before that the gesture is
  // a click, which moves nothing, snapped or not.
  std::optional<std::array<double, 2>> move_last_delta;
  bool move_duplicate_pending = false, move_duplicated = false, move_travelled = false;
  size_t move_depth = 0;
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

// The slice tools' gesture from press to release: a new slice being drawn from `start` to `current`
// (document pixels), or the stored slice `slice_id` being moved from `start_rect` (x0, y0, x1, y1) by
// the pointer's travel. The canvas's slice overlay draws it; idle between gestures.
struct SliceGesture {
  enum class Mode : uint8_t { Drawing = 0, Moving = 1, Idle = 2, Resizing = 3 } mode = Mode::Idle;
  uint32_t slice_id = 0;
  std::array<double, 2> start{}, current{};
  std::array<int32_t, 4> start_rect{};
  uint8_t handle = 0;  // Resizing: which of the eight handles, clockwise from the top-left corner
};

// The Ruler, Count and Note tools' gesture from press to release: a new ruler line, a ruler point
// dragged, a count marker or a note being moved (the note's offset from the pointer at the press).
struct AnalysisDrag {
  enum class Kind : uint8_t { RulerNew, RulerHandle, CountMove, NoteMove } kind = Kind::RulerNew;
  enum class Handle : uint8_t { Start, End, Protractor } handle = Handle::End;
  uint64_t group = 0, index = 0;
  std::array<double, 2> press{}, offset{};
};

// The Refine Edge brush's stroke being painted while its dialog is open, in document pixels; it goes
// into the dialog's "brush" field when the button is let go.
struct RefineLiveStroke {
  std::vector<std::array<float, 2>> points;
  bool erase = false;  // Alt was held at the press
};

// What the pointer state of the canvas tools keeps between events.
struct ToolPointerState {
  std::optional<RefineLiveStroke> refine_live;
  std::optional<AnalysisDrag> analysis_drag;
  std::optional<StrokeRecord> stroke;
  std::vector<std::array<double, 2>> polygon;  // the Polygonal Lasso's points so far
  // The modifiers held at the first corner's press: Shift or Alt there chooses how the outline joins the
  // selection however it is closed (a double click, the first corner, Enter); else the closing click's.
  PointerModifiers polygon_mods;
  bool alt_eyedropper = false;
  struct LastStrokeEnd { uint64_t document = 0; std::array<double, 2> end{}; };
  std::optional<LastStrokeEnd> last_stroke_end;
  // The crop box (x0 <= x1, y0 <= y1 after every update), waiting for Enter.
  struct PendingCrop {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const PendingCrop&, const PendingCrop&) = default;
  };
  std::optional<PendingCrop> pending_crop;
  // The canvas the box was drawn on: a command that gives the document another size (canvas or image
  // size, a rotation, the undo of one) leaves the box meaning nothing, and it is taken away.
  struct CropCanvas {
    uint64_t document = 0;
    uint32_t width = 0, height = 0;
    friend bool operator==(const CropCanvas&, const CropCanvas&) = default;
  };
  std::optional<CropCanvas> crop_canvas;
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
  SliceGesture slice;
  PenSession pen;  // the Pen's path in progress and the Path Selection drag
  std::optional<MagneticLassoSession> magnetic;  // the Magnetic Lasso's outline in progress
};

// The pointer's moves and button changes of one frame, in event order (window points).
struct PointerTrailEvent {
  enum class Kind : uint8_t { Move, Press, Release } kind = Kind::Move;
  uint8_t button = 0;
  float x = 0, y = 0;
};

// Whether a frame's trail holds a press or a release. Such a frame answers the picture of the last one:
// it takes nothing in that would move or cover what that picture showed.
inline bool trail_has_click(const std::vector<PointerTrailEvent>& trail) {
  for (const PointerTrailEvent& e : trail)
    if (e.kind != PointerTrailEvent::Kind::Move) return true;
  return false;
}

// One touch of the frame: ended (or cancelled), and its force when the device reports one.
struct TouchSample {
  bool ended = false;
  std::optional<float> force;
};

struct PointerDeviceState {
  bool use_pressure = true;          // the tablet-pressure preference, copied every frame
  std::optional<float> touch;        // the last touch's force, 0…1
  bool clear_touch_next = false;     // a touch ended: forget its force one frame later
  std::optional<uint8_t> pen_end;    // the pen end seen last (0 tip, 1 eraser)
  std::optional<Tool> eraser_restore;  // the tool the eraser end replaced
  Tool smoothing_tool = Tool::Brush;   // the tool whose smoothing the brush settings hold
  std::vector<std::pair<Tool, paint::Smoothing>> smoothing_memory;
};

struct StrokeTrail {
  bool dirty = false;
  std::array<uint64_t, 4> dirty_rect{};  // x0, y0, x1, y1 in mask pixels, while dirty
  CanvasTextureRef texture;
  std::vector<uint8_t> mask;
  uint32_t doc_width = 0, doc_height = 0;
  uint64_t mask_width = 1, mask_height = 1;
  size_t drawn = 0;
  float scale = 1;  // document pixels per mask pixel
};

struct LayerPickEntry {
  uint64_t layer = 0;
  std::string name;
  friend bool operator==(const LayerPickEntry&, const LayerPickEntry&) = default;
};

// The open layer pick menu: the layers in the engine's order (topmost first) and the screen point it
// opens at.
struct LayerPickMenu {
  std::vector<LayerPickEntry> entries;
  std::array<float, 2> anchor{};
};

// The canvas's pop-ups between frames: the layer pick menu with its size in the last frame (before it
// has one the estimate places it), where the path menu was opened, and where the brush popup is open
// with its last size. Only one of the three is open at a time.
struct CanvasMenus {
  std::optional<LayerPickMenu> layer_pick;
  std::optional<std::array<float, 2>> layer_pick_size;
  std::optional<std::array<float, 2>> path_menu_at;
  std::optional<MakeSelectionOptions> make_selection;  // the Make Selection window, while open
  std::optional<std::array<float, 2>> brush_popup_at;
  std::optional<std::array<float, 2>> brush_popup_size;
};

}  // namespace qv::ui
