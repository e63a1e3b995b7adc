// "paint.stroke" and "paint.pencil": one stroke through a list of points into the active document's
// layer, mask, alpha channel or quick mask, as one undo step, answered with the damaged rectangle.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/command_error.hpp"
#include "geom/geom.hpp"
#include "paint/brush_settings.hpp"
#include "paint/stroke_engine.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "paint.stroke": the brush, or the eraser with "erase" (undo labels "Brush Tool" and "Eraser").
engine::CommandResult paint_stroke_command(engine::Engine& engine, const nlohmann::json& params);
// "paint.pencil": the hard-edged pencil with its "autoErase" (undo labels "Pencil" and "Eraser").
engine::CommandResult paint_pencil_command(engine::Engine& engine, const nlohmann::json& params);

// The shared body: resolves the target, paints the points into a copy of the document and commits it.
engine::CommandResult run_brush_stroke(engine::Engine& engine, const nlohmann::json& params,
                                       const std::string& label, paint::BrushSettings brush,
                                       const std::vector<paint::StrokePoint>& points, bool auto_erase);
// Sets the active slot's damage rectangle; {"damage": [x0, y0, width, height]}.
nlohmann::json record_stroke_damage(engine::Engine& engine, const geom::Rect& rect);

}  // namespace qv::commands
