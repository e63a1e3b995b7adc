// What a finished stroke of a retouch tool or of Quick Selection becomes: one command carrying the
// stroke's points, the edit target and the tool's options, so a stroke is at most one undo step. The
// Healing Brush and the Clone Stamp also choose where the engine samples from and keep the offset the
// engine reports for aligned sampling.
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "ui/state/canvas_records.hpp"

namespace qv::ui {

struct AppState;

// The stroke's points as "points" of the paint commands: [x, y, pressure] arrays, a number that is not
// finite written as null.
nlohmann::json retouch_points_json(std::span<const StrokePoint> points);

// The parameters of "select.quick" for a stroke: [x, y] pairs, the current brush size, "subtract" with
// Alt held at the end of the stroke (else "add"), Enhance Edge and Sample All Layers.
nlohmann::json quick_selection_params(const AppState& state, std::span<const StrokePoint> points,
                                      const PointerModifiers& mods);

// The end of a stroke of Spot Healing Brush through Quick Selection (tools 22 to 32): the tool's
// command, run once; false for every other tool, which then builds nothing. A Healing Brush or Clone
// Stamp stroke with no source anywhere sends nothing and shows "Alt-click to define a source point to
// clone from" as an error; a refused command shows its error and changes nothing else.
bool run_retouch_stroke(AppState& state, Tool tool, std::span<const StrokePoint> points, const PointerModifiers& mods);

}  // namespace qv::ui
