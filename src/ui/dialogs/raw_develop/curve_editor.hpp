// Raw Develop's point curve: a square plot of one list of points (input level x, output level y, both
// 0..255, kept sorted by x) edited with the pointer, and the four parametric sliders under it. A press
// grabs the point within reach or adds one there, a drag moves the grabbed point between its
// neighbours, and a secondary click removes a middle point; the ends stay at x 0 and x 255.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/camera_raw.hpp"

namespace qv::ui {

struct AppState;

using CurvePoints = std::vector<std::pair<float, float>>;

// Where the plot lies on the screen: its left edge, its bottom edge and its side, in points.
struct CurvePlot {
  float left = 0, bottom = 0, side = 1;
};

// How near (in points, on the screen) a press or a secondary click must be to take a point.
inline constexpr float kCurvePointReach = 10.0f;

// A screen position in curve units, each clamped to 0..255 (a plot without area maps to 0).
std::pair<float, float> curve_plot_units(const CurvePlot& plot, float x, float y);
// The first point in list order within kCurvePointReach of the screen position, if any.
std::optional<size_t> curve_point_near(const CurvePoints& points, const CurvePlot& plot, float x, float y);
// Fewer than two points become exactly (0, 0) and (255, 255); true when the list was replaced.
bool ensure_curve_ends(CurvePoints& points);
// Appends (x, y), sorts by x (stable, in the total order of floats) and answers the index of the first
// point equal to it.
size_t add_curve_point(CurvePoints& points, float x, float y);
// Removes the point within reach of the screen position unless it is the first or the last; true when
// one was removed.
bool remove_curve_point_near(CurvePoints& points, const CurvePlot& plot, float x, float y);
// Moves point i to (x, y): the first stays at x 0, the last at x 255, the others between x(i-1) + 1 and
// max(x(i-1) + 1, x(i+1) - 1); y clamped to 0..255. Nothing for an index past the list.
void drag_curve_point(CurvePoints& points, size_t i, float x, float y);

// The Curve tab's editor for one list (the master curve, or a channel's) and the four parametric
// sliders "Highlights", "Lights", "Darks" and "Shadows" under it, each -100..100. `id` keeps the drag
// between frames (one per list); `changed` is raised by every edit and never cleared. The plot is noted
// as "cameraRaw.pointCurve", the sliders as "cameraRaw.{key}".
void camera_raw_curve_editor(AppState& state, algo::CameraRaw& settings, CurvePoints& points,
                             std::string_view id, bool& changed);

}  // namespace qv::ui
