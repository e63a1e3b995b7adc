// The Custom Shape tool on the canvas: the box a drag defines (Shift keeps the shape's own
// proportions, Alt draws from the centre), and placing the current shape into it through
// "shape.presets.place" as one undoable step. The options bar's picker and the Shapes panel choose
// the shape; both read the current one from here.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "ui/state/canvas_records.hpp"

namespace qv::engine {
struct Engine;
}

namespace qv::ui {

struct AppState;
struct ToolOptions;

// The shape the Custom Shape tool draws: the panels' current shape, "Heart" while none is chosen.
std::string_view current_shape_name(const AppState& state);
// Whether a shape of exactly this name is in the shape library or among the defined custom shapes.
bool custom_shape_exists(const engine::Engine& engine, std::string_view name);
// Width over height of the named shape's outline bounds; none for an unknown shape or one without area.
std::optional<double> custom_shape_aspect(const engine::Engine& engine, std::string_view name);

// The shape tools' fill as the shape commands take it: while the fill is on its gradient paint when it
// has one, else the fill colour; null while it is off.
nlohmann::json shape_tool_fill(const ToolOptions& options);
// The shape tools' stroke: null for a width of 0 or less, else {"width": the width (null when it is no
// number), "color": the stroke's gradient paint when it has one, else the stroke colour}.
nlohmann::json shape_tool_stroke(const ToolOptions& options);

// The box [x, y, w, h] (w, h ≥ 0) a drag from `start` to `end` defines. With `keep_proportions` the box
// grows to the shape's width-over-height `aspect` (along the axis dragged further); with `from_centre`
// `start` is the box's centre. None when the box is under a pixel wide or tall, or not finite.
std::optional<std::array<double, 4>> custom_shape_drag_box(std::array<double, 2> start, std::array<double, 2> end,
                                                           bool keep_proportions, bool from_centre,
                                                           std::optional<double> aspect);

// Places the current shape into `rect` (document pixels) with "shape.presets.place" {"preset", "rect"
// (a value that is no number goes as null), "keepAspect", "fill", "stroke"} through the interface's
// command entry. A refusal shows the engine's text as the status error; when no shape has the current
// name the status says so instead and points to where one is picked.
void place_custom_shape(AppState& state, const std::array<double, 4>& rect, bool keep_aspect, const nlohmann::json& fill,
                        const nlohmann::json& stroke);

// The end of a Custom Shape drag: the box from the press to `end` with the keys held at the release
// placed with the tool's fill and stroke; a click or a box under a pixel places nothing and answers
// false, so the caller can say why.
bool commit_custom_shape_drag(AppState& state, const StrokeRecord& record, std::array<double, 2> end);

}  // namespace qv::ui
