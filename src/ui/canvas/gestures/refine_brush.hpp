// The Refine Edge brush on the canvas: while the Refine Edge dialog is open with its brush switched on,
// strokes painted over the canvas are gathered into the dialog's "brush" field (Alt at the press paints
// an erasing stroke), drawn while they are painted, with a round cursor of the brush's size. The field
// rules the dialog's options row shares live here too, as does scaling the strokes for a reduced preview.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/canvas/overlays/overlay_shapes.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/canvas_records.hpp"

namespace qv::ui {

struct AppState;

inline constexpr std::string_view kRefineEdgeCommand = "select.refineEdge";
// The brush's diameter in document pixels when the dialog names none.
inline constexpr float kRefineBrushDefaultSize = 40;
// A painting stroke and an erasing one, premultiplied.
inline constexpr Rgba8 kRefinePaintColour{90, 90, 90, 90};
inline constexpr Rgba8 kRefineEraseColour{28, 56, 90, 90};

// Whether the field map is the Refine Edge dialog's ("__command" is "select.refineEdge").
bool is_refine_edge_dialog(const nlohmann::json& fields);
// "__brushOn" when it is a bool, else off.
bool refine_brush_on(const nlohmann::json& fields);
// "__brushSize" when it is a number (any number: the options row holds it to 1…1000), else 40.
float refine_brush_size(const nlohmann::json& fields);
// The "__brushSize" the options row writes back: whole (halves away from zero), within 1…1000, null
// when not finite.
nlohmann::json stored_refine_brush_size(float size);

// The stroke as the command reads it: {"radius", "points": [[x, y], …], "erase"}, a value that is not
// finite written as null.
nlohmann::json refine_stroke_json(const RefineLiveStroke& stroke, float radius);
// Appends the stroke to the field map's "brush" array; a "brush" that is absent or no array becomes a
// new array of this stroke alone.
void commit_refine_stroke(nlohmann::json& fields, const RefineLiveStroke& stroke, float radius);

// What the pointer does over the canvas this frame, in screen points.
struct RefineBrushInput {
  bool primary_down = false;
  bool alt = false;
  std::optional<std::array<float, 2>> pointer;       // the latest pointer position, when known
  std::optional<std::array<float, 2>> press_origin;  // where the current primary press began
  std::optional<std::array<float, 2>> hover;         // the pointer, when it rests on the canvas uncovered
  // The frame's moves with the primary button held, in order, before `pointer`: a slow frame holds a
  // quick stroke's whole curve.
  std::vector<std::array<float, 2>> moves;
};

// What the brush asks the canvas to paint: the live stroke's discs and line, the cursor's two circles,
// and the sign ("+", or "−" with Alt) to centre on `cursor`.
struct RefineBrushFrame {
  OverlayShapes shapes;
  std::optional<std::array<float, 2>> cursor;
  bool erase_sign = false;
  bool stroke_live = false;  // a stroke is being painted: the frame after must come without waiting
  // Why the brush is not on this canvas although its dialog is open (`canvas_pick_held`): the dialog
  // works on another document, or its own is gone. A press here is held with these words.
  std::string held;
};

// One frame of the brush on the canvas `map` shows, the active document's (the first Refine Edge dialog
// of the stack is the one painted into, and only over its own document: elsewhere it draws nothing and
// says why in `held`): starts a stroke at a press that began inside the canvas while the pointer rests
// on it, adds a point whenever the pointer has moved more than half a document pixel (Manhattan), and
// commits the stroke into the dialog's "brush" the first frame the button is up. True when it drew its
// cursor: the pointer is the brush's, and the tools under it see no press. Off (no dialog, the brush
// switched off) it records nothing and draws nothing; a stroke in progress is dropped.
bool refine_edge_brush(AppState& state, const RefineBrushInput& input, const CanvasMapping& map, RefineBrushFrame& out);

// The strokes of a parameter object shrunk by the reduction factor `f` (2 or more) of a reduced preview:
// radii (at least 0.5) and the first two numbers of each point divided by f, a point's further
// elements dropped; values that are not numbers, points that are not pairs of numbers stay as they are.
void scale_refine_strokes(nlohmann::json& params, double f);

}  // namespace qv::ui
