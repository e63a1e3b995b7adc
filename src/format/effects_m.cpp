/*
 * Defines how layer effects map to and from JSON, as constant tables that pair each struct member
 * with its key and codec. The tables build on one another: the common part, contours and paints
 * are used inside the effect records, those records become alternatives of the effect union, and
 * the union is the item type of the layer's effect list. Macros near the end give the codecs
 * declared in the header their bodies from these tables and unions. The functions after them apply
 * single codecs to a parsed value, or turn one effect back into such a value.
 */
#include "format/effects_m.hpp"

#include "base/json.hpp"
#include "base/json_union.hpp"
#include "format/tables_p.hpp"
#include "format/members_m.hpp"
#include "format/paint.hpp"
#include "format/values.hpp"

namespace qv::format {

namespace {

using namespace tables;
using base::DataAlt;
using base::VariantForm;

// This part is nested under its own key, not merged into the effect that holds it. A shadow
// therefore reads {"common": {"enabled": …, "blend": …, "opacity": …}, "color": …}.
constexpr auto kFxCommon = base::record<doc::FxCommon>(
    "FxCommon", field<&doc::FxCommon::enabled, BoolCodec>("enabled"),
    field<&doc::FxCommon::blend, BlendModeCodec>("blend"), field<&doc::FxCommon::opacity, F32Codec>("opacity"));

using CC = doc::CustomContour;
constexpr auto kCustomContour = base::struct_variant<CC>(
    "Contour::Custom", field<&CC::name, StringCodec>("name"),
    field<&CC::points, base::ListCodec<CurvePointCodec>>("points"));

// Names and alternatives are matched by position, so a new contour kind needs its name and its
// codec at the same index. The linear contour has no data and is just its name, while the custom
// one is an object under its key.
constexpr std::array<std::string_view, 2> kContourNames{"Linear", "Custom"};
using ContourUnion = base::ExternalUnionCodec<doc::Contour, kContourNames, base::UnitAlt<doc::LinearContour>,
                                              DataAlt<base::TableCodec<kCustomContour>, VariantForm::Struct>>;

using FP = vector::FxPaint::Pattern;
constexpr auto kFxPaintPattern =
    base::struct_variant<FP>("FxPaint::Pattern", field<&FP::name, StringCodec>("name"),
                             field<&FP::id, StringCodec>("id"), field<&FP::scale, F32Codec>("scale"));

// These names too follow the order of the alternatives below. Color goes through WrapCodec, so the
// colour itself is the payload with no inner "color" key, and Gradient likewise holds the gradient
// directly. Only Pattern has named members of its own.
constexpr std::array<std::string_view, 3> kFxPaintNames{"Color", "Gradient", "Pattern"};
using FxPaintUnion = base::ExternalUnionCodec<
    vector::FxPaint, kFxPaintNames,
    DataAlt<base::WrapCodec<vector::FxPaint::Color, &vector::FxPaint::Color::color, ColorCodec>>,
    DataAlt<GradientCodec>, DataAlt<base::TableCodec<kFxPaintPattern>, VariantForm::Struct>>;

using S = doc::Shadow;
// One table serves both drop and inner shadows. The effect union tells them apart by the key
// around the record, so a member added here appears in both kinds.
constexpr auto kShadow = base::record<S>(
    "Shadow", field<&S::common, FxCommonCodec>("common"), field<&S::color, ColorCodec>("color"),
    field<&S::angle, F32Codec>("angle"), field<&S::use_global_light, BoolCodec>("use_global_light"),
    field<&S::distance, F32Codec>("distance"), field<&S::spread, F32Codec>("spread"),
    field<&S::size, F32Codec>("size"), field<&S::contour, ContourCodec>("contour"),
    field<&S::anti_alias, BoolCodec>("anti_alias"), field<&S::noise, F32Codec>("noise"),
    field<&S::knocks_out, BoolCodec>("knocks_out"));

using G = doc::Glow;
// Outer and inner glows share this table in the same way. "source" is therefore read and written
// for an outer glow too.
constexpr auto kGlow = base::record<G>(
    "Glow", field<&G::common, FxCommonCodec>("common"), field<&G::paint, FxPaintCodec>("paint"),
    field<&G::technique, GlowTechniqueCodec>("technique"), field<&G::spread, F32Codec>("spread"),
    field<&G::size, F32Codec>("size"), field<&G::contour, ContourCodec>("contour"),
    field<&G::anti_alias, BoolCodec>("anti_alias"), field<&G::range, F32Codec>("range"),
    field<&G::jitter, F32Codec>("jitter"), field<&G::noise, F32Codec>("noise"),
    field<&G::source, GlowSourceCodec>("source"));

using SF = doc::StrokeFx;
// "StrokeFx" is the label of the record, but the key in the effect list is "Stroke", taken from
// kEffectKindNames. The bevel differs likewise: its record is "Bevel" and its key "BevelEmboss".
constexpr auto kStrokeFx = base::record<SF>(
    "StrokeFx", field<&SF::common, FxCommonCodec>("common"), field<&SF::size, F32Codec>("size"),
    field<&SF::position, StrokePositionCodec>("position"), field<&SF::paint, FxPaintCodec>("paint"));

using SA = doc::Satin;
constexpr auto kSatin = base::record<SA>(
    "Satin", field<&SA::common, FxCommonCodec>("common"), field<&SA::color, ColorCodec>("color"),
    field<&SA::angle, F32Codec>("angle"), field<&SA::distance, F32Codec>("distance"),
    field<&SA::size, F32Codec>("size"), field<&SA::contour, ContourCodec>("contour"),
    field<&SA::anti_alias, BoolCodec>("anti_alias"), field<&SA::invert, BoolCodec>("invert"));

using BC = doc::BevelContour;
constexpr auto kBevelContour = base::record<BC>(
    "BevelContour", field<&BC::contour, ContourCodec>("contour"), field<&BC::range, F32Codec>("range"),
    field<&BC::anti_alias, BoolCodec>("anti_alias"));

using Phase = base::ArrayCodec<F32Codec, 2, true>;

using BT = doc::BevelTexture;
// The phase is an array of two f32 numbers, not an object with named coordinates. The pattern
// overlay below uses the same codec for its own phase.
constexpr auto kBevelTexture = base::record<BT>(
    "BevelTexture", field<&BT::name, StringCodec>("name"), field<&BT::id, StringCodec>("id"),
    field<&BT::scale, F32Codec>("scale"), field<&BT::depth, F32Codec>("depth"),
    field<&BT::invert, BoolCodec>("invert"), field<&BT::link, BoolCodec>("link"),
    field<&BT::phase, Phase>("phase"));

using B = doc::Bevel;
// A bevel has no single common part. It holds its own "enabled", while highlight and shadow each
// carry a full common record with a separate switch, blend mode and opacity, and a colour beside
// it. The D mark on contour and texture goes with their being optional: absent or null reads as
// off.
constexpr auto kBevel = base::record<B>(
    "Bevel", field<&B::enabled, BoolCodec>("enabled"), field<&B::style, BevelStyleCodec>("style"),
    field<&B::technique, BevelTechniqueCodec>("technique"), field<&B::depth, F32Codec>("depth"),
    field<&B::up, BoolCodec>("up"), field<&B::size, F32Codec>("size"), field<&B::soften, F32Codec>("soften"),
    field<&B::angle, F32Codec>("angle"), field<&B::altitude, F32Codec>("altitude"),
    field<&B::use_global_light, BoolCodec>("use_global_light"),
    field<&B::gloss_contour, ContourCodec>("gloss_contour"), field<&B::highlight, FxCommonCodec>("highlight"),
    field<&B::highlight_color, ColorCodec>("highlight_color"), field<&B::shadow, FxCommonCodec>("shadow"),
    field<&B::shadow_color, ColorCodec>("shadow_color"),
    field<&B::contour, base::OptCodec<BevelContourCodec>>("contour", D),
    field<&B::texture, base::OptCodec<BevelTextureCodec>>("texture", D));

using CO = doc::ColorOverlay;
// The three overlays are struct variants used inside the union, with no codec of their own in the
// header. The other kinds go through named codecs that can also be used alone.
constexpr auto kColorOverlay = base::struct_variant<CO>(
    "Effect::ColorOverlay", field<&CO::common, FxCommonCodec>("common"), field<&CO::color, ColorCodec>("color"));

using GO = doc::GradientOverlay;
constexpr auto kGradientOverlay = base::struct_variant<GO>(
    "Effect::GradientOverlay", field<&GO::common, FxCommonCodec>("common"),
    field<&GO::gradient, GradientCodec>("gradient"), field<&GO::dither, BoolCodec>("dither"));

using PO = doc::PatternOverlay;
// Angle, link and phase carry the same D mark as the bevel's optional blocks, unlike the members
// before them.
constexpr auto kPatternOverlay = base::struct_variant<PO>(
    "Effect::PatternOverlay", field<&PO::common, FxCommonCodec>("common"), field<&PO::name, StringCodec>("name"),
    field<&PO::id, StringCodec>("id"), field<&PO::scale, F32Codec>("scale"), field<&PO::angle, F32Codec>("angle", D),
    field<&PO::link, BoolCodec>("link", D), field<&PO::phase, Phase>("phase", D));

using EffectUnion = base::ExternalUnionCodec<
    doc::Effect, kEffectKindNames, DataAlt<base::AsCodec<doc::DropShadow, ShadowCodec>>,
    DataAlt<base::AsCodec<doc::InnerShadow, ShadowCodec>>, DataAlt<base::AsCodec<doc::OuterGlow, GlowCodec>>,
    DataAlt<base::AsCodec<doc::InnerGlow, GlowCodec>>, DataAlt<StrokeFxCodec>,
    DataAlt<base::TableCodec<kColorOverlay>, VariantForm::Struct>,
    DataAlt<base::TableCodec<kGradientOverlay>, VariantForm::Struct>,
    DataAlt<base::TableCodec<kPatternOverlay>, VariantForm::Struct>, DataAlt<SatinCodec>, DataAlt<BevelCodec>>;

// The reference point is a pair of f64, while the numbers inside the items are f32. The f32
// conversion in effect_to_value thus fits a single effect but would lose precision on this whole
// record.
constexpr auto kEffectsM = base::record<EffectsM>(
    "EffectsM", field<&EffectsM::enabled, BoolCodec>("enabled"),
    field<&EffectsM::items, base::ListCodec<EffectCodec>>("items"),
    field<&EffectsM::psd_raw, base::OptCodec<StringCodec>>("psd_raw", O),
    field<&EffectsM::reference, base::OptCodec<base::ArrayCodec<base::F64Codec, 2, true>>>("reference", D));

}  // namespace

// The tables above already name codecs such as ContourCodec and FxCommonCodec whose bodies only
// come here. That works because the header declares them, so the order of these lines does not
// have to follow the nesting.
QV_JSON_RECORD_CODEC_FROM_TABLE(FxCommonCodec, kFxCommon)
QV_JSON_RECORD_CODEC_FROM_TABLE(ShadowCodec, kShadow)
QV_JSON_RECORD_CODEC_FROM_TABLE(GlowCodec, kGlow)
QV_JSON_RECORD_CODEC_FROM_TABLE(StrokeFxCodec, kStrokeFx)
QV_JSON_RECORD_CODEC_FROM_TABLE(SatinCodec, kSatin)
QV_JSON_RECORD_CODEC_FROM_TABLE(BevelContourCodec, kBevelContour)
QV_JSON_RECORD_CODEC_FROM_TABLE(BevelTextureCodec, kBevelTexture)
QV_JSON_RECORD_CODEC_FROM_TABLE(BevelCodec, kBevel)
QV_JSON_RECORD_CODEC_FROM_TABLE(EffectsMCodec, kEffectsM)

QV_JSON_CODEC_VIA(ContourCodec, ContourUnion)
QV_JSON_CODEC_VIA(FxPaintCodec, FxPaintUnion)
QV_JSON_CODEC_VIA(EffectCodec, EffectUnion)

base::JsonResult<doc::Effect> effect_from_value(const nlohmann::json& value) {
  return EffectCodec::read(base::tree_value(value));
}

nlohmann::json effect_to_value(const doc::Effect& effect) {
  // Every number of an effect is an f32, so the text's fractions are read back as the f32s they name.
  auto w = base::PrettyJsonWriter::compact();
  // The effect goes through text so that its keys and layout come from the same codec as the
  // manifest, with no second mapping to keep in step.
  EffectCodec::write(w, effect);
  // A plain parse would take 0.1 as the double 0.1. Read as an f32 and then widened, it is
  // 0.10000000149011612, the exact value the effect holds.
  return base::json_from_f32_text(w.text());
}

base::JsonResult<doc::BevelStyle> bevel_style_from_value(const nlohmann::json& value) {
  return BevelStyleCodec::read(base::tree_value(value));
}
base::JsonResult<doc::GlowTechnique> glow_technique_from_value(const nlohmann::json& value) {
  return GlowTechniqueCodec::read(base::tree_value(value));
}
base::JsonResult<doc::GlowSource> glow_source_from_value(const nlohmann::json& value) {
  return GlowSourceCodec::read(base::tree_value(value));
}

}  // namespace qv::format
