/*
 * Ties the JSON member names of paints to the struct members that hold them, through compile-time
 * tables. The tables name codecs the header has already declared, and the macros after the
 * anonymous namespace supply those codecs' bodies from the tables, so nested values such as stops
 * and offsets run through the same codecs everywhere. A fill picks its alternative by name: Solid,
 * Gradient and Pattern stand in the same order in FillUnion as in kFillVariantNames, and the two
 * lists must stay in step.
 */
#include "format/paint.hpp"

#include "base/json_union.hpp"
#include "format/values.hpp"

namespace qv::format {

namespace {

using base::Absent;
using base::field;
using base::F32Codec;
using base::BoolCodec;
using vector::Fill;

using Vec2 = base::PairCodec<vector::Vec2f, &vector::Vec2f::x, F32Codec, &vector::Vec2f::y, F32Codec>;
using Stop = base::PairCodec<vector::ColorStop, &vector::ColorStop::location, F32Codec, &vector::ColorStop::color,
                             ColorCodec>;
using OpacityStop = base::PairCodec<vector::OpacityStop, &vector::OpacityStop::location, F32Codec,
                                    &vector::OpacityStop::opacity, F32Codec>;
using Stops = base::ListCodec<ColorStopCodec>;
using OpacityStops = base::ListCodec<OpacityStopCodec>;

// Marks a member that may be missing from the input; a field without it is required.
constexpr Absent D = Absent::Defaulted;
using G = Fill::Gradient;
// The first five members are required and the last five may be missing, unlike in kGradient below.
constexpr auto kFillGradient = base::struct_variant<G>(
    "Fill::Gradient", field<&G::stops, Stops>("stops"), field<&G::angle, F32Codec>("angle"),
    field<&G::scale, F32Codec>("scale"), field<&G::style, GradientStyleCodec>("style"),
    field<&G::reverse, BoolCodec>("reverse"), field<&G::opacity_stops, OpacityStops>("opacity_stops", D),
    field<&G::midpoints, base::ListCodec<F32Codec>>("midpoints", D), field<&G::offset, Vec2fCodec>("offset", D),
    field<&G::dither, BoolCodec>("dither", D), field<&G::align, BoolCodec>("align", D));

using P = Fill::Pattern;
// Name and scale are enough: {"name": "Dots", "scale": 1.0} reads, with id, angle, link and phase
// left at their defaults.
constexpr auto kFillPattern = base::struct_variant<P>(
    "Fill::Pattern", field<&P::name, base::StringCodec>("name"), field<&P::scale, F32Codec>("scale"),
    field<&P::id, base::StringCodec>("id", D), field<&P::angle, F32Codec>("angle", D),
    field<&P::link, BoolCodec>("link", D), field<&P::phase, Vec2fCodec>("phase", D));

using EG = vector::Gradient;
// Not interchangeable with kFillGradient: opacity_stops, align and offset are required here, and
// midpoints and dither are no members.
constexpr auto kGradient = base::record<EG>(
    "Gradient", field<&EG::stops, Stops>("stops"), field<&EG::opacity_stops, OpacityStops>("opacity_stops"),
    field<&EG::style, GradientStyleCodec>("style"), field<&EG::angle, F32Codec>("angle"),
    field<&EG::scale, F32Codec>("scale"), field<&EG::reverse, BoolCodec>("reverse"),
    field<&EG::align, BoolCodec>("align"), field<&EG::offset, Vec2fCodec>("offset"));

using FillUnion = base::ExternalUnionCodec<
    Fill, kFillVariantNames, base::DataAlt<base::WrapCodec<Fill::Solid, &Fill::Solid::color, ColorCodec>>,
    base::DataAlt<FillGradientCodec, base::VariantForm::Struct>,
    base::DataAlt<FillPatternCodec, base::VariantForm::Struct>>;

}  // namespace

QV_JSON_CODEC_VIA(Vec2fCodec, Vec2)
QV_JSON_CODEC_VIA(ColorStopCodec, Stop)
QV_JSON_CODEC_VIA(OpacityStopCodec, OpacityStop)

QV_JSON_RECORD_CODEC_FROM_TABLE(FillGradientCodec, kFillGradient)
QV_JSON_RECORD_CODEC_FROM_TABLE(FillPatternCodec, kFillPattern)
QV_JSON_RECORD_CODEC_FROM_TABLE(GradientCodec, kGradient)

QV_JSON_CODEC_VIA(FillCodec, FillUnion)

base::JsonResult<std::vector<vector::ColorStop>> gradient_stops_from_value(const nlohmann::json& value) {
  // The same list codec as the "stops" member of both gradient tables, so the element rules agree.
  return Stops::read(base::tree_value(value));
}
base::JsonResult<vector::GradientStyle> gradient_style_from_value(const nlohmann::json& value) {
  return GradientStyleCodec::read(base::tree_value(value));
}

}  // namespace qv::format
