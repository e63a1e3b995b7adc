// "paint.mixerBrush" and "paint.colorReplacement": one stroke of the mixer brush (a reservoir of paint
// kept in the engine between strokes, canvas colour picked up as it goes) and of the colour
// replacement brush (matching colours take the paint colour's hue, saturation, colour or luminosity),
// each one undo step answered with the damaged rectangle.
#pragma once

#include <nlohmann/json.hpp>
#include <span>

#include "engine/command_error.hpp"
#include "engine/params.hpp"
#include "geom/geom.hpp"
#include "paint/mixer.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// The mixer amounts of a stroke: "wet", "load", "mix" and "flow" as percentages (clamped to 0..100)
// over the brush's own mixer settings, and "sampleAllLayers" over the brush's (refused when it is not a
// boolean).
struct MixerStrokeOptions {
  paint::MixerParams amounts;
  bool sample_all_layers = false;
};
engine::ParamResult<MixerStrokeOptions> mixer_stroke_options(const paint::BrushSettings& brush,
                                                             const nlohmann::json& params);

// What a stroke that samples all layers composites: the union of its dabs' boxes (a sampled tip's
// widened by √2), cut to the canvas, since nothing beyond it can be picked up; empty without dabs.
geom::Rect mixer_sample_rect(std::span<const paint::StrokePoint> points, const paint::BrushSettings& brush,
                             const geom::Rect& canvas);

// Undo label "Mixer Brush". The reservoir is loaded with "color" (default the foreground colour) when
// "loadAfterStroke" (default true) asks or it never was; "cleanAfterStroke" (default true) drops the
// picked-up colour afterwards. A failed stroke leaves the reservoir as it was.
engine::CommandResult mixer_brush_command(engine::Engine& engine, const nlohmann::json& params);

// Undo label "Color Replacement". Always the layer's own pixels, whatever "target" says; "mode",
// "sampling" and "limits" must name a variant exactly ("`{key}`: {reason}"), "tolerance" 0..100 = 30,
// "antiAlias" = true.
engine::CommandResult color_replacement_command(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
