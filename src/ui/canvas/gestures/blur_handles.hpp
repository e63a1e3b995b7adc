// The Blur Gallery's handles on the canvas. While a Field, Iris, Tilt-Shift, Path or Spin Blur dialog is
// open, its field map is the parameter object: the pins (or paths) in a list, the selected one's values
// a second time at the top level where the dialog's sliders edit them. The canvas shows the selected
// pin's shape and handles and markers for the others; dragging a handle, the strength ring or a path
// point, clicking to add or select a pin, and Delete write into that field map only, so the dialog's
// preview and its OK (one command, one undo step) see exactly what the canvas shows.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"

namespace qv::ui {

struct AppState;

inline constexpr std::string_view kBlurGalleryPrefix = "filter.blurGallery.";
// The field that holds the name of the handle a drag holds, between frames; a marker key, so it never
// reaches the command, and it ends with its dialog.
inline constexpr std::string_view kBlurDragKey = "__blurDrag";

// The kind ("fieldBlur", "irisBlur", "tiltShift", "pathBlur", "spinBlur", or whatever follows the prefix)
// of a field map whose "__command" begins with "filter.blurGallery."; none otherwise.
std::optional<std::string> blur_gallery_kind(const nlohmann::json& fields);

// The rectangle pins are placed in, in document pixels: the bounds of the selection's set pixels within
// the canvas, or the whole canvas without a selection (or with an empty one). `scale()` is the unit of
// radii, focus and transition, max(min(w, h), 1).
struct BlurPinBounds {
  float x0 = 0, y0 = 0, w = 1, h = 1;
  float scale() const;
  std::array<float, 2> point(float u, float v) const { return {x0 + u * w, y0 + v * h}; }
};
BlurPinBounds blur_pin_bounds(const doc::Document& document);

// The pin list's key of a kind: "pins" for field, iris and spin blur, "paths" for path blur, none else.
std::optional<std::string_view> blur_list_key(std::string_view kind);
// The "points" of "paths"[i] as pairs of floats (elements that are no array of two numbers skipped).
std::vector<std::array<float, 2>> blur_path_points(const nlohmann::json& params, size_t i);
// "__pin" when it is a non-negative integer, else 0.
uint64_t blur_pin_index(const nlohmann::json& params);
// "focus" when it is a number, else 0.1.
float blur_pin_focus(const nlohmann::json& params);
// Which key holds a pin's strength and the strength ring's maximum: "blur" of 200 for field and iris
// blur, "blurAngle" of 360 for spin blur; none for the others.
std::optional<std::pair<std::string_view, float>> blur_amount_key(std::string_view kind);

// A stored pin (or path) built from the top-level values; a path keeps the interior points of
// `existing`.
nlohmann::json blur_pin_from_params(std::string_view kind, const nlohmann::json& params,
                                    const nlohmann::json* existing);
// Copies a stored pin (or path) into the top level.
void load_blur_pin(std::string_view kind, const nlohmann::json& pin, nlohmann::json& params);
// Makes pin (or path) i the edited one when the list holds it; otherwise changes nothing.
void select_blur_pin(std::string_view kind, nlohmann::json& params, uint64_t i);
// Writes the top-level values back into the selected entry of the list (creating the list, or its
// first entry, when there is none) and leaves "__pin" indexing an existing entry.
void store_blur_pin(std::string_view kind, nlohmann::json& params);
// Adds a pin or path at `point` (document pixels, clamped into the bounds), selects it and loads it;
// the handle a drag now holds ("center" or "p1"), none for a kind without a list (nothing changes).
std::optional<std::string> add_blur_pin(std::string_view kind, nlohmann::json& params,
                                        const BlurPinBounds& bounds, std::array<float, 2> point, float zoom);
// Removes the selected pin or path unless it is the last one, and selects the one before it.
bool delete_blur_pin(std::string_view kind, nlohmann::json& params);

struct BlurHandle {
  std::string name;
  std::array<float, 2> at;  // document pixels
};
// The selected pin's handles in their hit-test order (tilt-shift "center", "focus", "transition",
// "rotate"; iris and spin "center", "radiusX", "radiusY" and iris "feather"; path "p0", "p1" …; field
// "center").
std::vector<BlurHandle> blur_handle_points(std::string_view kind, const nlohmann::json& params,
                                           const BlurPinBounds& bounds);

// One drag step of handle `name` with the pointer at `pointer` (document pixels) and `screen` (screen
// points, for the ring): the values the handle sets, written to the top level (path interior points
// into the selected path). Positions are clamped into the bounds, radii and distances to their ranges;
// a pointer that is no number changes nothing.
void drag_blur_handle(std::string_view kind, nlohmann::json& params, const BlurPinBounds& bounds,
                      std::string_view name, std::array<double, 2> pointer, std::array<float, 2> screen,
                      const CanvasMapping& map);

// What the pointer does over the canvas this frame, in screen points.
struct BlurHandlesInput {
  bool pressed = false;         // the primary button went down this frame
  bool primary_down = false;    // and is held now
  bool delete_pressed = false;  // Delete or Backspace without Ctrl, while no text field has the keys
  std::optional<std::array<float, 2>> pointer;  // the latest pointer position, when known
  std::optional<std::array<float, 2>> hover;    // the pointer, when it rests on the canvas uncovered
};
struct BlurHandlesFrame {
  OverlayShapes shapes;
  std::optional<CanvasCursor> cursor;  // the pointer shape asked for, none to leave it alone
  bool took_pointer = false;           // a handle is hovered or held, or the press was this overlay's
  bool active = false;                 // a Blur Gallery dialog is being served
  // Why its pins are not on this canvas although the dialog is open (`canvas_pick_held`): it works on
  // another document, or its own is gone. A press here is held with these words.
  std::string held;
};

// A parameter object for a copy of the document reduced by `f` (2 or more): the blur strengths of the
// pins of field, iris and tilt-shift blur are lengths in pixels and shrink with it, so the reduced
// preview looks as the full-size result will; positions are fractions and stay. The top-level "blur"
// is a pixel key of its own and shrinks with the others (`scale_spatial_params`).
void scale_blur_gallery_amounts(std::string_view kind, nlohmann::json& params, double f);

// One frame of the handles for the canvas `map` shows (the active document): finds the first Blur
// Gallery dialog, stores its selected pin, hit-tests, starts, steps or ends a drag, handles a click and
// Delete, stores the pin again and paints. Without such a dialog nothing is drawn or consumed; over
// another document than the dialog's own neither, and `held` says why.
void blur_gallery_handles(AppState& state, const BlurHandlesInput& input, const CanvasMapping& map,
                          BlurHandlesFrame& out);

// The overlay of one parameter object: unselected markers, the selected pin's shape, the strength ring
// and the handles (highlighted when hovered or dragged), in screen points.
void paint_blur_overlay(std::string_view kind, const nlohmann::json& params, const BlurPinBounds& bounds,
                        const CanvasMapping& map, const std::vector<BlurHandle>& handles,
                        std::string_view hovered, std::string_view dragged, OverlayShapes& out);

}  // namespace qv::ui
