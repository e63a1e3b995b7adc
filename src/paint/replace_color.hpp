// The colour replacement brush: under a stroke, pixels that resemble a sampled colour take some of a
// replacement colour's hue, saturation or luminosity, keeping their alpha. Matching reads the pixels as
// they were before the stroke.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string_view>

#include "base/json_codec.hpp"
#include "geom/geom.hpp"
#include "paint/background_eraser.hpp"
#include "paint/brush_settings.hpp"
#include "paint/stroke_engine.hpp"
#include "raster/surface.hpp"

namespace qv::paint {

// Which non-separable blend carries the replacement colour over: Hue, Saturation, Color or Luminosity.
enum class ReplaceMode : uint8_t { Hue = 0, Saturation = 1, Color = 2, Luminosity = 3 };

// The parameter names, in the order of the codes.
inline constexpr std::array<std::string_view, 4> kReplaceModeNames{"hue", "saturation", "color", "luminosity"};
inline constexpr std::array<std::string_view, 3> kSamplingModeNames{"continuous", "once", "backgroundSwatch"};
inline constexpr std::array<std::string_view, 3> kSamplingLimitsNames{"discontiguous", "contiguous", "findEdges"};
using ReplaceModeCodec = base::EnumCodec<ReplaceMode, kReplaceModeNames>;
using SamplingModeCodec = base::EnumCodec<SamplingMode, kSamplingModeNames>;
using SamplingLimitsCodec = base::EnumCodec<SamplingLimits, kSamplingLimitsNames>;

// The "mode", "sampling" and "limits" options of the colour replacement and background eraser strokes:
// a name, or a one-key object naming it whose value is null; otherwise the shared rule's text.
base::JsonResult<ReplaceMode> replacement_mode_from_value(const nlohmann::json& value);
base::JsonResult<SamplingMode> eraser_sampling_from_value(const nlohmann::json& value);
base::JsonResult<SamplingLimits> eraser_limits_from_value(const nlohmann::json& value);

struct ReplaceColorParams {
  std::array<float, 4> color{0, 0, 0, 1};       // display RGBA; its RGB is used
  std::array<float, 4> background{1, 1, 1, 1};  // for backgroundSwatch sampling
  float tolerance = 0.3f;                       // 0..1
  ReplaceMode mode = ReplaceMode::Color;
  SamplingMode sampling = SamplingMode::Continuous;
  SamplingLimits limits = SamplingLimits::Contiguous;
  bool anti_alias = true;
};

// One whole stroke, committed through the selection at the brush's opacity; the stroke rectangle
// written, or (0, 0, 0, 0) without dabs.
geom::Rect replace_color_stroke(raster::Surface& target, std::span<const StrokePoint> points,
                                const BrushSettings& settings, const ReplaceColorParams& params,
                                const raster::Surface* selection, bool preserve_transparency);

}  // namespace qv::paint
