// Paints of the manifest: the layer paint `Fill` (a one-key object "Solid", "Gradient" or "Pattern"),
// the effect `Gradient` record, and the pieces both share: colour stops [location, colour], opacity
// stops [location, opacity], the gradient style and [x, y] pairs.
#pragma once

#include "base/json_codec.hpp"
#include "vector/fill.hpp"

namespace qv::format {

inline constexpr std::array<std::string_view, 5> kGradientStyleNames{"Linear", "Radial", "Angle", "Reflected",
                                                                     "Diamond"};
inline constexpr std::array<std::string_view, 3> kFillVariantNames{"Solid", "Gradient", "Pattern"};

using GradientStyleCodec = base::EnumCodec<vector::GradientStyle, kGradientStyleNames>;
QV_JSON_CODEC(Vec2fCodec, vector::Vec2f);              // [x, y], "a tuple of size 2"
QV_JSON_CODEC(ColorStopCodec, vector::ColorStop);      // [location, colour]
QV_JSON_CODEC(OpacityStopCodec, vector::OpacityStop);  // [location, opacity]
// The data of the Gradient and Pattern variants; on the tree path read from an object only.
QV_JSON_CODEC(FillGradientCodec, vector::Fill::Gradient);
QV_JSON_CODEC(FillPatternCodec, vector::Fill::Pattern);
QV_JSON_CODEC(FillCodec, vector::Fill);
// The gradient of effects: eight members, all required.
QV_JSON_CODEC(GradientCodec, vector::Gradient);

// A gradient's colour stops, each [location, colour], in the given order (neither sorted nor
// checked), and its style by exact name ("linear" is not one).
base::JsonResult<std::vector<vector::ColorStop>> gradient_stops_from_value(const nlohmann::json& value);
base::JsonResult<vector::GradientStyle> gradient_style_from_value(const nlohmann::json& value);

}  // namespace qv::format
