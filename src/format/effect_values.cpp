/*
 * Reads single pieces of a layer effect from parsed JSON through the codecs that manifest records
 * use, so a piece passes or fails here just as it would inside a whole effect. Each function names
 * its codec, and the two templates do the work and hand back the codec's result, error included.
 */
#include "format/effect_values.hpp"

#include <nlohmann/json.hpp>

#include "base/json_record.hpp"
#include "format/effects_m.hpp"
#include "format/paint.hpp"

namespace qv::format {
namespace {

template <class C>
EffectRead<typename C::type> read_by(const nlohmann::json& value) {
  return C::read(base::tree_value(value));
}

// A null pointer stands for a kind that was given without a payload. It becomes an ordinary read
// error here, so the dereference below is reached only with a value present.
template <class C>
EffectRead<typename C::type> read_payload(const nlohmann::json* value) {
  if (!value) return base::unexpected(std::string("invalid type: unit variant, expected newtype variant"));
  return read_by<C>(*value);
}

}  // namespace

EffectRead<doc::FxCommon> fx_common_from_value(const nlohmann::json& v) { return read_by<FxCommonCodec>(v); }
EffectRead<vector::Gradient> gradient_from_value(const nlohmann::json& v) { return read_by<GradientCodec>(v); }
EffectRead<vector::FxPaint> fx_paint_from_value(const nlohmann::json& v) { return read_by<FxPaintCodec>(v); }
EffectRead<doc::Contour> contour_from_value(const nlohmann::json& v) { return read_by<ContourCodec>(v); }
EffectRead<doc::StrokePosition> stroke_position_from_value(const nlohmann::json& v) {
  return read_by<StrokePositionCodec>(v);
}
EffectRead<doc::BevelTechnique> bevel_technique_from_value(const nlohmann::json& v) {
  return read_by<BevelTechniqueCodec>(v);
}
EffectRead<doc::BevelContour> bevel_contour_from_value(const nlohmann::json& v) {
  return read_by<BevelContourCodec>(v);
}
EffectRead<doc::BevelTexture> bevel_texture_from_value(const nlohmann::json& v) {
  return read_by<BevelTextureCodec>(v);
}
// Shadow and glow take a pointer, unlike the functions above, so that a caller can pass on a
// missing payload and get the error text of read_payload.
EffectRead<doc::Shadow> shadow_from_value(const nlohmann::json* v) { return read_payload<ShadowCodec>(v); }
EffectRead<doc::Glow> glow_from_value(const nlohmann::json* v) { return read_payload<GlowCodec>(v); }

}  // namespace qv::format
