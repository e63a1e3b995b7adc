// Layer styles in the manifest: the `effects` record of a layer (master switch, the effect list, the
// name of the kept PSD effects blob, the reference point), the ten effect kinds, and the pieces they
// share (common part, contours, effect paints). The effect records are the document model's own types.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/json_codec.hpp"
#include "doc/effects.hpp"

namespace qv::format {

inline constexpr std::array<std::string_view, 10> kEffectKindNames{
    "DropShadow",      "InnerShadow",    "OuterGlow", "InnerGlow",  "Stroke", "ColorOverlay",
    "GradientOverlay", "PatternOverlay", "Satin",     "BevelEmboss"};
inline constexpr std::array<std::string_view, 2> kGlowTechniqueNames{"Softer", "Precise"};
inline constexpr std::array<std::string_view, 2> kGlowSourceNames{"Center", "Edge"};
inline constexpr std::array<std::string_view, 3> kStrokePositionNames{"Outside", "Inside", "Center"};
inline constexpr std::array<std::string_view, 5> kBevelStyleNames{"OuterBevel", "InnerBevel", "Emboss",
                                                                  "PillowEmboss", "StrokeEmboss"};
inline constexpr std::array<std::string_view, 3> kBevelTechniqueNames{"Smooth", "ChiselHard", "ChiselSoft"};

using GlowTechniqueCodec = base::EnumCodec<doc::GlowTechnique, kGlowTechniqueNames>;
using GlowSourceCodec = base::EnumCodec<doc::GlowSource, kGlowSourceNames>;
using StrokePositionCodec = base::EnumCodec<doc::StrokePosition, kStrokePositionNames>;
using BevelStyleCodec = base::EnumCodec<doc::BevelStyle, kBevelStyleNames>;
using BevelTechniqueCodec = base::EnumCodec<doc::BevelTechnique, kBevelTechniqueNames>;

// The effect choices on their own, by exact name: "edge" is no glow source.
base::JsonResult<doc::BevelStyle> bevel_style_from_value(const nlohmann::json& value);
base::JsonResult<doc::GlowTechnique> glow_technique_from_value(const nlohmann::json& value);
base::JsonResult<doc::GlowSource> glow_source_from_value(const nlohmann::json& value);

// The layer style as the manifest holds it: the PSD effects bytes travel as a blob name.
struct EffectsM {
  bool enabled = true;
  std::vector<doc::Effect> items;
  std::optional<std::string> psd_raw;                // blob name; absent or null: none
  std::optional<std::array<double, 2>> reference;    // absent or null: none
};

QV_JSON_CODEC(FxCommonCodec, doc::FxCommon);          // enabled, blend, opacity
QV_JSON_CODEC(ContourCodec, doc::Contour);            // "Linear" or {"Custom": {name, points}}
QV_JSON_CODEC(FxPaintCodec, vector::FxPaint);         // {"Color": …}, {"Gradient": …}, {"Pattern": {name, id, scale}}
QV_JSON_CODEC(ShadowCodec, doc::Shadow);
QV_JSON_CODEC(GlowCodec, doc::Glow);
QV_JSON_CODEC(StrokeFxCodec, doc::StrokeFx);
QV_JSON_CODEC(SatinCodec, doc::Satin);
QV_JSON_CODEC(BevelContourCodec, doc::BevelContour);
QV_JSON_CODEC(BevelTextureCodec, doc::BevelTexture);
QV_JSON_CODEC(BevelCodec, doc::Bevel);                // contour and texture: absent or null is off
// One item of the list: a one-key object naming the kind. The three overlays carry their members
// inline, so on the tree path their payload is an object only.
QV_JSON_CODEC(EffectCodec, doc::Effect);
QV_JSON_CODEC(EffectsMCodec, EffectsM);

// One effect as style presets and manifests hold it, read on the tree path by EffectCodec; nothing of a
// value that fails is kept.
base::JsonResult<doc::Effect> effect_from_value(const nlohmann::json& value);
// {kind: every field}: bevel blocks that are off as null, each f32 widened exactly (one that is not
// finite null), unit choices and a linear contour as their names.
nlohmann::json effect_to_value(const doc::Effect& effect);

}  // namespace qv::format
