// The Pen and Path Selection tools on the canvas. The Pen's drawing kinds (the standard pen and the
// curvature pen) collect knots in the pen path held by the canvas state while the user clicks and
// drags; nothing reaches the document until the path is committed, as one command and so one undo
// step: a closing click on the first anchor, Enter, or leaving the tool. The anchor editors (add,
// delete, convert) edit the path the active layer offers (the path target) and send it back whole, one
// command a click. The Path Selection tool moves the whole path target by a drag, one command.
//
// Also here: the path target and how it is resolved, the nearest-anchor search, and the overlay the
// canvas draws every frame for the vector tools (the work path, the shape path, the pen path).
#pragma once

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "doc/layer.hpp"
#include "geom/geom.hpp"
#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"
#include "vector/path.hpp"

namespace qv::ui {

struct AppState;

// A pen path holds at most this many knots: a press past it adds none and says so.
inline constexpr size_t kMaxPenKnots = 100'000;
// Anchors stay within this many document pixels of the origin on either axis: a press further out (a
// view zoomed so far that the pointer maps beyond any canvas) adds no knot and says so.
inline constexpr double kMaxPenCoordinate = 1e7;

// The path the anchor editors and the Path Selection tool work on, with a copy of its path.
struct PathTarget {
  enum class Kind : uint8_t { VectorMask, Shape, Work } kind = Kind::Work;
  doc::LayerId layer = 0;  // the vector mask's or the shape's layer
  vector::Path path;
};
// First match on the active document: the active layer's vector mask while it is targeted (the layer
// not a shape layer), the active shape layer's path, the work path; none otherwise.
std::optional<PathTarget> resolve_path_target(const AppState& state);
// Sends an edited target path back whole: "shape.edit", "layer.vectorMask.edit" or "path.set" on
// "work". A refusal's text is the status line's error.
void send_path_target(AppState& state, const PathTarget& target, const vector::Path& edited);

// Recomputes the handles of all knots from their anchors (the curvature pen): closed, every knot gets
// handles along its neighbours' chord, a sixth of it each way; open, the ends point a third of the way
// to their one neighbour. Fewer than two knots change nothing; anchors never move.
void curvature_handles(std::vector<PenKnot>& knots, bool closed);

// The anchor nearest to `at` over all subpaths (the first of equally near ones), and its distance in
// document pixels; none when no subpath has a knot.
struct AnchorHit {
  size_t subpath = 0, knot = 0;
  double distance = 0;
};
std::optional<AnchorHit> nearest_anchor(std::span<const vector::Subpath> subpaths, geom::Point at);

// The anchor editors on a path, each true when it changed the path. Delete removes the nearest anchor
// within `tolerance` when its subpath keeps enough knots (an open one more than 2 before, a closed one
// more than 3); Add splits the segment nearest to `at` (sampled at t = k/32, 0 < k < 32) at its nearest
// sample by de Casteljau's construction, leaving the curve as it was; Convert makes a knot with a
// handle off its anchor (or marked smooth) a corner, and a corner smooth with handles from its
// neighbours.
bool delete_path_anchor(vector::Path& path, geom::Point at, double tolerance);
bool add_path_anchor(vector::Path& path, geom::Point at, double tolerance);
bool convert_path_anchor(vector::Path& path, geom::Point at, double tolerance);

// The subpath object a committed pen path is sent as: {"closed", "knots": [{"anchor", "in", "out",
// "smooth"}]}; a knot is smooth unless both handles equal its anchor exactly (NaN counts as unequal);
// numbers that are not finite are null.
nlohmann::json pen_subpath_json(std::span<const PenKnot> knots, bool closed);

// A press of the Pen (document pixels): with a drawing kind it adds a knot or, on the first anchor of
// a path of two knots or more (within 6 screen points), commits the path closed; with an anchor editor
// it edits the path target. A press that is no number, or beyond `kMaxPenCoordinate`, or past
// `kMaxPenKnots`, adds nothing and the status says why.
void pen_press(AppState& state, double x, double y);
// A drag after a press of the standard pen: the last knot's out handle follows the pointer and its in
// handle mirrors it through the anchor, so a click-drag makes a smooth knot.
void pen_drag(AppState& state, double x, double y);
// Commits the pen path as one command, taking it out of the state: a new shape layer in the shape
// mode, a subpath added to the targeted vector mask, else the work path ("path.set" on "work", which
// replaces it). Fewer than two knots are dropped without a command.
void commit_pen_path(AppState& state, bool closed);
// The second press of a double click with the Pen (not its anchor editors): the path in progress ends
// open at the knot the first click placed, or is dropped with fewer than two. True when the press is
// spent so: it places no knot of its own, nor starts a new path where the first click closed one.
bool pen_double_click(AppState& state);
// Before a command on the current path: a pen path of two knots or more is committed open, and the
// Paths panel's choice becomes where it went ("layer" in the shape mode or onto a targeted vector mask,
// else "work"). True when it committed one.
bool commit_pen_path_for_path_command(AppState& state);
// Backspace: removes the last knot of the pen path; removing the only one ends the path. False (the
// status saying so) when no path is in progress.
bool remove_last_pen_knot(AppState& state);

// Moves the path target by the drag from `start` to `end` rounded to whole pixels (halves away from
// zero), one command: "shape.edit" with "move" for a shape layer, the moved path otherwise. A drag
// under half a pixel, or no path target, sends nothing.
void move_path_target(AppState& state, std::array<double, 2> start, std::array<double, 2> end);

// The canvas's pointer events with the Pen and Path Selection tools; false for the other tools (they
// see the event as before). Any other tool first commits a pen path in progress.
bool pen_tool_pointer(AppState& state, const CanvasPointerEvent& event);
// The keys of a pen path in progress, each press taken: Enter commits it open, Escape drops it,
// Backspace or Delete removes its last knot. False when no path is in progress (the keys stay).
bool pen_path_keys(AppState& state, std::vector<KeyEvent>& keys);
// Once a frame: a pen path left when the tool is no longer the Pen is committed open; one drawn on a
// document that is no longer the active one is dropped, and the status says so.
void end_pen_path_off_tool(AppState& state);

// The pen path as the control port's inspection shows it: null while none is drawn, else {"knots":
// [{"anchor", "in", "out"}], "dragHandles"}.
nlohmann::json pen_path_json(const PenSession& pen);

// The vector tools' overlay, in screen points: with a vector tool active the work path and the active
// shape's path as accent outlines (anchors marked for Path Selection and the anchor editors), the
// targeted vector mask's outline with any tool, and the pen path in progress: its segments, the last
// knot's handles, and every anchor as a square (the last filled with the accent). A Path Selection drag
// shows the target moved by the drag so far.
void vector_tool_overlay(const AppState& state, const CanvasMapping& map, OverlayShapes& out);

}  // namespace qv::ui
