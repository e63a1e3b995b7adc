// Adaptive Wide Angle's constraint lines on the canvas. While its dialog is open, a drag on the image, or
// a click and then a second click, draws a line along something straight in the scene (Shift makes it
// horizontal or vertical) into the dialog's "constraints"; a right-click near a line removes it. Each
// line is drawn as the curve the lens makes of it, and while the corrected preview shows, where the
// correction puts that curve. The dialog's OK runs the command with exactly these lines.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "algo/wide_angle.hpp"
#include "geom/geom.hpp"
#include "ui/canvas/overlay_shapes.hpp"
#include "ui/canvas/view.hpp"

namespace qv::ui {

struct AppState;

inline constexpr std::string_view kWideAngleCommand = "filter.adaptiveWideAngle";
// The document point where the line being drawn starts; a marker, so it never reaches the command.
inline constexpr std::string_view kWideAngleFromKey = "__awaFrom";
// How far (screen points) a drag must go to make a line, and how near a right-click must come to one.
inline constexpr float kConstraintMinLength = 6.0f;
inline constexpr float kConstraintReach = 10.0f;
// The points a line's curve is drawn and hit-tested with.
inline constexpr size_t kConstraintCurvePoints = 24;

bool is_wide_angle_dialog(const nlohmann::json& fields);
// The dialog's settings read as the command reads them; a field that does not read keeps its default,
// and constraints with a point that is no number are left out.
algo::WideAngle wide_angle_fields(const nlohmann::json& fields);

// The constraint from a to b as the command takes it. With `shift` the line is "horizontal" when it is
// at least as wide as tall, else "vertical"; "free" without.
nlohmann::json constraint_json(std::array<double, 2> a, std::array<double, 2> b, bool shift);

// The source-image curve of each constraint of `settings` over the document `rect`, and, with `through`,
// each mapped through that solved mesh.
std::vector<std::vector<geom::Point>> constraint_curves_on_image(const algo::WideAngle& settings,
                                                                 const geom::Rect& rect,
                                                                 const algo::WideAngleMesh* through);
// The constraint whose curve comes nearest `pointer` (screen points) within `reach`; none when none does.
std::optional<size_t> constraint_at(const std::vector<std::vector<geom::Point>>& curves,
                                    const CanvasMapping& map, std::array<float, 2> pointer, float reach);

// What the pointer does over the canvas this frame, in screen points.
struct WideAngleInput {
  bool pressed = false, released = false, primary_down = false;
  bool secondary_pressed = false;
  bool shift = false;
  std::optional<std::array<float, 2>> pointer;
  std::optional<std::array<float, 2>> hover;  // the pointer, when it rests on the canvas uncovered
};
struct WideAngleFrame {
  OverlayShapes shapes;
  bool active = false;        // an Adaptive Wide Angle dialog is being served
  bool took_pointer = false;  // the frame's press, release or right-click was the lines'
};

// The constraints of a parameter object for a copy of the document reduced by `f` (2 or more): the
// points' first two numbers divided by f; what is not a number stays as it is.
void scale_wide_angle_constraints(nlohmann::json& params, double f);

// One frame of the lines for the canvas `map` shows (the active document), against the first Adaptive
// Wide Angle dialog: starts, ends or drops the line being drawn, removes one on a right-click, and
// paints them. Without such a dialog nothing is drawn or consumed.
void wide_angle_lines(AppState& state, const WideAngleInput& input, const CanvasMapping& map,
                      WideAngleFrame& out);

}  // namespace qv::ui
