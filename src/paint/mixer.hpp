// The mixer brush: a wet colour model in which the brush carries reservoir paint it was loaded with,
// picks colour up from the canvas as it moves, and lays a mix of both down. The caller keeps the
// MixerState between strokes and decides when to load and clean the brush.
#pragma once

#include <array>
#include <span>

#include "geom/geom.hpp"
#include "paint/brush_settings.hpp"
#include "paint/stroke_engine.hpp"
#include "raster/surface.hpp"

namespace qv::paint {

struct MixerState {
  bool loaded = false;
  std::array<float, 4> reservoir_color{0, 0, 0, 1};  // display RGBA
  bool has_pickup = false;
  std::array<float, 4> pickup_color{0, 0, 0, 1};  // display RGBA
  float reservoir_level = 0;                      // 0..1; 1 right after loading
  friend bool operator==(const MixerState&, const MixerState&) = default;
};

// Fractions, each clamped to 0..1 by the stroke.
struct MixerParams {
  float wet = 0.5f;   // how readily canvas colour is picked up
  float load = 0.5f;  // how slowly the reservoir runs dry
  float mix = 0.5f;   // share of the picked-up colour in the paint
  float flow = 1.0f;  // how strongly each dab paints
};

// One whole stroke at full brush opacity. Canvas colour comes from `sample` when given (another format
// goes through display RGBA), else from the stroke's own working copy. Returns the stroke rectangle
// written, (0, 0, 0, 0) without dabs; the state's level and pick-up colour are updated either way.
geom::Rect mixer_stroke(raster::Surface& target, const raster::Surface* sample,
                        std::span<const StrokePoint> points, const BrushSettings& settings,
                        const MixerParams& params, MixerState& state, const raster::Surface* selection,
                        bool preserve_transparency);

}  // namespace qv::paint
