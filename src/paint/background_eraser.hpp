// The background eraser: along a brush stroke, pixels whose colour lies within a tolerance of a sampled
// colour lose their alpha, so an object can be cut out of its backdrop by brushing along its edge.
// Colours are compared as the layer's own colour-channel values, never alpha.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "geom/geom.hpp"
#include "paint/brush_settings.hpp"
#include "paint/stroke_engine.hpp"
#include "raster/surface.hpp"

namespace qv::paint {

// Where the colour to erase comes from: under every dab's centre, under the first dab's only, or the
// background colour.
enum class SamplingMode : uint8_t { Continuous = 0, Once = 1, BackgroundSwatch = 2 };
// Which matching pixels a dab erases: all under the tip, those connected to its centre, or connected
// ones with hard edges (no partial matches).
enum class SamplingLimits : uint8_t { Discontiguous = 0, Contiguous = 1, FindEdges = 2 };

struct BackgroundEraserParams {
  std::array<float, 4> foreground{0, 0, 0, 1};  // display RGBA
  std::array<float, 4> background{1, 1, 1, 1};  // display RGBA
  float tolerance = 0.5f;                       // 0..1; not finite counts as 0
  SamplingMode sampling = SamplingMode::Continuous;
  SamplingLimits limits = SamplingLimits::Contiguous;
  bool protect_foreground = false;  // pixels within the tolerance of the foreground colour stay
};

// The rectangle a stroke of these settings touches: the union of its dabs' rectangles, empty without
// dabs. Callers size their memory check by it.
geom::Rect background_erase_rect(std::span<const StrokePoint> points, const BrushSettings& settings);

// Erases along the stroke (at full opacity, never in erase mode) and commits the result through the
// selection's coverage (all of it without one). Returns the stroke rectangle written, empty when the
// surface has no alpha or the stroke has no dabs. Runs on the calling thread.
geom::Rect background_erase_stroke(raster::Surface& target, std::span<const StrokePoint> points,
                                   const BrushSettings& settings, const BackgroundEraserParams& params,
                                   const raster::Surface* selection);

}  // namespace qv::paint
