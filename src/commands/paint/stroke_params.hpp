// The parameters of the brush and pencil strokes: their points, the brush a stroke paints with (the
// engine's current brush under the command's own keys), its blend mode, the pencil's hard tip, and the
// colour rules for erasing masks and for the pencil's auto-erase.
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "edit/pixels/target.hpp"
#include "engine/command_error.hpp"
#include "engine/params.hpp"
#include "paint/brush_settings.hpp"
#include "paint/stroke_engine.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// "points": arrays [x, y, pressure, tiltX, tiltY, rotation, timeMs, wheel] or objects with those keys
// ("time" for the time); elements that are not points are skipped. InvalidParams "missing `points`",
// "`points` is empty" or "point coordinates must be finite and within ±1000000".
base::expected<std::vector<paint::StrokePoint>, engine::CommandError> read_stroke_points(
    const nlohmann::json& params, std::string_view id);
// Refuses points whose coordinates are not finite or lie beyond ±1000000 (as "points" does): the
// walk between two such points would place its whole budget of dabs off the canvas.
base::expected<void, engine::CommandError> check_stroke_points(std::span<const paint::StrokePoint> points,
                                                               std::string_view id);

// The engine's current brush, or the "preset" of that name ("no brush preset named `{name}`") with the
// current brush's locked parts, with a "brush" object laid over it ("invalid brush: …"), then "size", "hardness", "opacity", "flow", "spacing" and "smoothing"
// (clamped), "color" (default the foreground colour), the background colour, "erase" (false unless
// given) and "seed" (derived from the "points" text when not a u64). Keys of the wrong type are ignored.
// A size above 5000 px (or not finite) is InvalidParams "`size` must be at most 5000 px".
base::expected<paint::BrushSettings, engine::CommandError> resolve_stroke_brush(const engine::Engine& engine,
                                                                                const nlohmann::json& params,
                                                                                std::string_view id);
// The brush a stroke ends up with, wherever its values came from (a preset or an overlay may bypass
// the parameter clamps): a size above 5000 px or not finite is InvalidParams "`size` must be at most
// 5000 px", and a spacing below 1 % (or not a number) paints at 1 %, so no stroke asks for unbounded dabs.
base::expected<void, engine::CommandError> check_final_stroke_brush(paint::BrushSettings& brush, std::string_view id);
// Erasing paints in Normal mode; otherwise a recognised "mode" name sets the mode.
void apply_stroke_mode(paint::BrushSettings& brush, const nlohmann::json& params);
// The pencil: the stroke brush with hardness and flow 1 unless given, and hard pixel edges.
base::expected<paint::BrushSettings, engine::CommandError> pencil_brush(const engine::Engine& engine,
                                                                        const nlohmann::json& params);

// Where a stroke paints and with what: the layer of a layer target ("layer" or the active layer), the
// brush (erasing a mask, an alpha channel or the quick mask paints the background colour instead) and
// the "zoom" (1 unless a number).
struct StrokeTarget {
  std::optional<doc::LayerId> layer;
  paint::BrushSettings brush;
  float zoom = 1;
};
base::expected<StrokeTarget, engine::CommandError> resolve_stroke_target(const engine::Engine& engine,
                                                                         const nlohmann::json& params,
                                                                         paint::BrushSettings brush);

// The brush's last changes once the target surface is known: erasing on a transparency-locked layer
// paints `background`, and with `auto_erase` the pencil's rule of auto_erase_color.
void settle_stroke_brush(paint::BrushSettings& brush, const edit::ResolvedPixelTarget& target,
                         bool auto_erase, const paint::StrokePoint& first,
                         const std::array<float, 4>& background);
// The pencil's "autoErase" (false without it); a value that is not a boolean is refused.
engine::ParamResult<bool> auto_erase_param(const nlohmann::json& params);

// When the pixel under the first point (floored, saturated, NaN as 0) has alpha above 0 and its display
// red, green and blue each lie within 1.5/255 of `paint`, the brush paints `background` instead.
void auto_erase_color(paint::BrushSettings& brush, const raster::Surface& target,
                      const paint::StrokePoint& first, const std::array<float, 4>& paint,
                      const std::array<float, 4>& background);

}  // namespace qv::commands
