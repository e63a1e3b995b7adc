/*
 * Reads and writes the effect records of style presets as JSON values. Reading goes through the
 * manifest's codecs by way of two small templates, so a preset and a manifest follow one set of
 * rules. Writing is done by hand for contours and the two optional bevel sections, and its member
 * names must stay equal to those the codecs read.
 */
#include "format/preset_values.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/json_record.hpp"
#include "doc/adjustment_json.hpp"
#include "format/effects_m.hpp"
#include "format/paint.hpp"

namespace qv::format {
namespace {

// The result type comes from the codec itself, so a reader declared with another record type is
// likely to fail at compile time.
template <class C>
EffectRead<typename C::type> read_by(const nlohmann::json& value) {
  return C::read(base::tree_value(value));
}

template <class C>
EffectRead<typename C::type> read_payload(const nlohmann::json* value) {
  // The pointer is null when an effect was named without data; this must be caught before the
  // dereference below.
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
// One reader serves both the drop and the inner shadow, as the caller has already consumed the
// effect's name.
EffectRead<doc::Shadow> shadow_from_value(const nlohmann::json* v) { return read_payload<ShadowCodec>(v); }
EffectRead<doc::Glow> glow_from_value(const nlohmann::json* v) { return read_payload<GlowCodec>(v); }

nlohmann::json contour_to_value(const doc::Contour& contour) {
  // Whatever is not a CustomContour is written as "Linear", so a further alternative would need
  // its own branch here.
  const auto* custom = std::get_if<doc::CustomContour>(&contour);
  if (!custom) return "Linear";
  return {{"Custom", {{"name", custom->name}, {"points", doc::curve_points_to_value(custom->points)}}}};
}

nlohmann::json bevel_contour_to_value(const std::optional<doc::BevelContour>& c) {
  // The matching reader returns a plain record with no empty state, so absence has to be handled
  // by whoever reads the value back.
  if (!c) return nullptr;
  return {{"contour", contour_to_value(c->contour)}, {"range", base::json_f32(c->range)}, {"anti_alias", c->anti_alias}};
}

nlohmann::json bevel_texture_to_value(const std::optional<doc::BevelTexture>& t) {
  if (!t) return nullptr;
  return {{"name", t->name},
          {"id", t->id},
          {"scale", base::json_f32(t->scale)},
          {"depth", base::json_f32(t->depth)},
          {"invert", t->invert},
          {"link", t->link},
          {"phase", nlohmann::json::array({base::json_f32(t->phase[0]), base::json_f32(t->phase[1])})}};
}

}  // namespace qv::format
