// What the retouching brushes share: the stroke they are sent (points and the stroke brush), which layers
// the sampling tools read and in which blend mode they lay pixels down, the composite they sample, when
// they are available, and the bounds a stroke must keep before anything is allocated for it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "color/blend.hpp"
#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "paint/brush_settings.hpp"
#include "paint/dab_mask.hpp"
#include "paint/retouch.hpp"
#include "paint/stroke_engine.hpp"
#include "raster/pixel_format.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// One whole stroke: its points ([x, y, pressure?]) and the engine's brush with "size", "hardness",
// "opacity", "flow" and "spacing" from the parameters (never erasing); `layer` is absent exactly when
// the target is an alpha channel or the quick mask.
struct StrokeParams {
  std::vector<paint::StrokePoint> points;
  paint::BrushSettings brush;
  std::optional<doc::LayerId> layer;
};

base::expected<StrokeParams, engine::CommandError> parse_stroke_params(const engine::Engine& engine,
                                                                       const nlohmann::json& params,
                                                                       std::string_view id);

enum class SampleLayer : uint8_t { Current, CurrentAndBelow, All };
base::expected<SampleLayer, engine::CommandError> parse_sample_layer(const nlohmann::json& params,
                                                                     std::string_view id);
base::expected<color::BlendMode, engine::CommandError> parse_stroke_blend_mode(const nlohmann::json& params,
                                                                               std::string_view id);

// The composite of the document's visible layers over `rect` (with CurrentAndBelow and a layer id, of
// that layer and what lies below it) in `format`'s channels.
paint::PixelRegion composite_for_sampling(const doc::Document& document, std::optional<doc::LayerId> layer,
                                          SampleLayer sample, const geom::Rect& rect,
                                          raster::PixelFormat format);

engine::Availability retouch_available(const engine::Engine& engine);

// A stroke laid out once: its dabs in order, the prepared tip and the rectangle the dabs cover (empty
// without dabs). Refused when the working copies (`floats_per_pixel` floats over the rectangle grown by
// `margin`) would not fit in memory.
struct StrokeLayout {
  std::vector<paint::Dab> dabs;
  paint::PreparedBrush tip;
  geom::Rect rect;
};
base::expected<StrokeLayout, engine::CommandError> layout_stroke(const StrokeParams& stroke, int32_t margin,
                                                                 uint64_t floats_per_pixel,
                                                                 std::string_view what);

// [x0, y0, width, height]; width and height are never negative.
nlohmann::json rect_to_damage_json(const geom::Rect& rect);

}  // namespace qv::commands
