// The brush and pencil stroke commands.
#include "commands/paint/stroke_commands.hpp"

#include <algorithm>
#include <optional>

#include "commands/paint/stroke_params.hpp"
#include "edit/pixels/target.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "paint/stroke_render.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

// Runs brush and pencil strokes as one edit of the document. Each command reads its points and
// brush, picks the label and hands both to run_brush_stroke, which finds the target, adjusts the
// brush to it and renders the stroke through the selection. Everything that can be refused in the
// parameters is read before the edit begins. The rendered rectangle comes out of the edit through
// a local variable and, once the commit has succeeded, becomes the slot's dirty region and the
// command's answer.
CommandResult run_brush_stroke(Engine& engine, const nlohmann::json& params, const std::string& label,
                               paint::BrushSettings brush, const std::vector<paint::StrokePoint>& points,
                               bool auto_erase) {
  auto where = resolve_stroke_target(engine, params, std::move(brush));
  if (!where) return command_error(where.error());
  const std::array<float, 4> background = engine.background_color;
  const paint::StrokePoint first = points.empty() ? paint::StrokePoint{} : points.front();
  geom::Rect damage;
  CommandResult result =
      commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
        std::optional<raster::Surface> selection;
        if (d.selection) selection = *d.selection;
        auto target = resolve_pixel_target(d, where->layer, params);
        if (!target) return base::unexpected(target.error());
        // Must come after the target is resolved and before rendering, which uses the adjusted
        // brush. Without points `first` is just a placeholder, so auto erase is switched off.
        settle_stroke_brush(where->brush, *target, auto_erase && !points.empty(), first, background);
        damage = paint::render_stroke_to_surface(
            *target->surface, where->brush, points, selection ? &*selection : nullptr,
            target->preserve_transparency, where->zoom, doc::canvas_rect(d));
        return edit_result(label);
      });
  if (!result) return result;
  return CommandValue(record_stroke_damage(engine, damage));
}

nlohmann::json record_stroke_damage(Engine& engine, const geom::Rect& rect) {
  // The answer carries the damage even when no slot is active.
  if (DocumentSlot* slot = active_slot(engine)) slot->dirty_region = rect;
  return {{"damage",
           {rect.x0, rect.y0, std::max<int64_t>(rect.width(), 0), std::max<int64_t>(rect.height(), 0)}}};
}

CommandResult paint_stroke_command(Engine& engine, const nlohmann::json& params) {
  auto points = read_stroke_points(params, "paint.stroke");
  if (!points) return command_error(points.error());
  auto brush = resolve_stroke_brush(engine, params, "paint.stroke");
  if (!brush) return command_error(brush.error());
  apply_stroke_mode(*brush, params);
  // The mode is applied before this line, so the label follows the final `erase` flag, and the
  // flag is read before the brush is moved away.
  const std::string label = brush->erase ? "Eraser" : "Brush Tool";
  return run_brush_stroke(engine, params, label, std::move(*brush), *points, false);
}

CommandResult paint_pencil_command(Engine& engine, const nlohmann::json& params) {
  auto points = read_stroke_points(params, "paint.pencil");
  if (!points) return command_error(points.error());
  auto brush = pencil_brush(engine, params);
  if (!brush) return command_error(brush.error());
  const auto auto_erase = auto_erase_param(params);
  if (!auto_erase) return command_error(auto_erase.error());
  const std::string label = brush->erase ? "Eraser" : "Pencil";
  // Only the pencil passes an auto erase setting on; the brush command always sends false.
  return run_brush_stroke(engine, params, label, std::move(*brush), *points, *auto_erase);
}

}  // namespace qv::commands
