// Records of presets held as JSON values outside a manifest (the effects of style presets). The effect
// readers take the manifest's keys, forms and messages, through its codecs; each gives the record or
// the first error's text, never part of a record.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "doc/effects.hpp"
#include "vector/path.hpp"

namespace qv::format {

template <class T>
using EffectRead = base::expected<T, std::string>;

EffectRead<doc::FxCommon> fx_common_from_value(const nlohmann::json& value);
EffectRead<vector::Gradient> gradient_from_value(const nlohmann::json& value);
EffectRead<vector::FxPaint> fx_paint_from_value(const nlohmann::json& value);
EffectRead<doc::Contour> contour_from_value(const nlohmann::json& value);
EffectRead<doc::StrokePosition> stroke_position_from_value(const nlohmann::json& value);
EffectRead<doc::BevelTechnique> bevel_technique_from_value(const nlohmann::json& value);
EffectRead<doc::BevelContour> bevel_contour_from_value(const nlohmann::json& value);
EffectRead<doc::BevelTexture> bevel_texture_from_value(const nlohmann::json& value);
// The payload of a "DropShadow"/"InnerShadow" or "OuterGlow"/"InnerGlow" entry; null when the entry
// named the effect without one ("invalid type: unit variant, expected newtype variant").
EffectRead<doc::Shadow> shadow_from_value(const nlohmann::json* value);
EffectRead<doc::Glow> glow_from_value(const nlohmann::json* value);

// Value forms for presets held as JSON values: every f32 widened exactly, null where it is not finite.
// A contour is "Linear" or {"Custom": {"name", "points": [{"input", "output"}, …]}}; an absent bevel
// section is null, never a missing member.
nlohmann::json contour_to_value(const doc::Contour& contour);
nlohmann::json bevel_contour_to_value(const std::optional<doc::BevelContour>& contour);
nlohmann::json bevel_texture_to_value(const std::optional<doc::BevelTexture>& texture);

}  // namespace qv::format
