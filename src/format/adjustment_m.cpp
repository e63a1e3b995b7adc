/*
 * Defines how adjustments are read from and written to JSON. Each kind with members has a constant
 * table pairing its struct members with stored key names and value codecs, and AdjustmentUnion
 * joins the tables into one codec over the doc::Adjustment variant. Nested values such as levels
 * channels, hue ranges and gradient stops have codecs of their own, which the kind tables refer
 * to. The macro lines at the end bind the codec classes to these tables and aliases. A new kind
 * needs a table, a name in doc::kAdjustmentKindNames and an entry in the union, all at the
 * position the variant gives it.
 */
#include "format/adjustment_m.hpp"

#include "format/members_m.hpp"
#include "base/json_union.hpp"
#include "format/tables_p.hpp"

namespace qv::format {

namespace {

using namespace tables;
using base::ArrayCodec;
using Rgb3 = ArrayCodec<F32Codec, 3>;
using Row4 = ArrayCodec<F32Codec, 4>;

using doc::LevelsChannel;
// The quoted names are the stored keys: renaming a C++ member leaves existing documents readable,
// while changing a string does not.
constexpr auto kLevelsChannel = base::record<LevelsChannel>(
    "LevelsChannel", field<&LevelsChannel::in_black, F32Codec>("in_black"),
    field<&LevelsChannel::in_white, F32Codec>("in_white"), field<&LevelsChannel::gamma, F32Codec>("gamma"),
    field<&LevelsChannel::out_black, F32Codec>("out_black"), field<&LevelsChannel::out_white, F32Codec>("out_white"));

using doc::HueRange;
// The four bounds are stored as one array under a single key, unlike the other members, which are
// single numbers.
constexpr auto kHueRange = base::record<HueRange>(
    "HueRange", field<&HueRange::hue, F32Codec>("hue"), field<&HueRange::saturation, F32Codec>("saturation"),
    field<&HueRange::lightness, F32Codec>("lightness"), field<&HueRange::bounds, Row4>("bounds"));

using Stop = base::PairCodec<doc::GradientMapStop, &doc::GradientMapStop::location, F32Codec,
                             &doc::GradientMapStop::color, Rgb3>;

// The table of a ColorLookup, shared by copies; null is no table. Compared by content.
struct LutCodec {
  using type = std::shared_ptr<const std::vector<float>>;
  static base::JsonResult<type> read(base::JsonSource s) {
    // JSON null gives a null pointer, while an empty list gives a pointer to an empty vector;
    // write and equal keep the two apart as well.
    if (s->is_null()) return type{};
    auto v = List<F32Codec>::read(s);
    if (!v) return base::unexpected(std::move(v.error()));
    return std::make_shared<const std::vector<float>>(std::move(*v));
  }
  static void write(base::PrettyJsonWriter& w, const type& v) {
    if (v) w.f32_array(*v);
    else w.null();
  }
  static bool equal(const type& a, const type& b) {
    // With either pointer null the tables match only if both are, and returning here keeps the
    // dereferences below valid.
    if (!a || !b) return !a && !b;
    // The sizes are compared first, so a table that is merely the beginning of a longer one is not
    // equal to it.
    return a->size() == b->size() && base::elements_equal<F32Codec>(*a, *b);
  }
};

using BC = doc::BrightnessContrast;
constexpr auto kBrightnessContrast = base::struct_variant<BC>(
    "Adjustment::BrightnessContrast", field<&BC::brightness, F32Codec>("brightness"),
    field<&BC::contrast, F32Codec>("contrast"), field<&BC::legacy, BoolCodec>("legacy"));

using L = doc::Levels;
// The three per-channel entries and `black` use the same record codec as `master`, so a change to
// kLevelsChannel alters the stored form of all five.
constexpr auto kLevels = base::struct_variant<L>(
    "Adjustment::Levels", field<&L::master, LevelsChannelCodec>("master"),
    field<&L::per_channel, ArrayCodec<LevelsChannelCodec, 3>>("per_channel"),
    field<&L::space, ChannelSpaceCodec>("space", D), field<&L::black, LevelsChannelCodec>("black", D));

using C = doc::Curves;
// Unlike a new Curves adjustment, a stored one without `black` has an empty black curve.
constexpr auto kCurves = [] {
  auto t = base::struct_variant<C>(
      "Adjustment::Curves", field<&C::master, List<CurvePointCodec>>("master"),
      field<&C::per_channel, ArrayCodec<List<CurvePointCodec>, 3>>("per_channel"),
      field<&C::space, ChannelSpaceCodec>("space", D), field<&C::black, List<CurvePointCodec>>("black", D));
  // The values are given by position, so reordering the members of doc::Curves means changing this
  // line too: no master points, no per-channel points, Rgb, no black points.
  t.initial = [] { return C{{}, {}, doc::ChannelSpace::Rgb, {}}; };
  return t;
}();

using E = doc::Exposure;
constexpr auto kExposure = base::struct_variant<E>(
    "Adjustment::Exposure", field<&E::exposure, F32Codec>("exposure"), field<&E::offset, F32Codec>("offset"),
    field<&E::gamma, F32Codec>("gamma"));

using V = doc::Vibrance;
constexpr auto kVibrance = base::struct_variant<V>(
    "Adjustment::Vibrance", field<&V::vibrance, F32Codec>("vibrance"), field<&V::saturation, F32Codec>("saturation"));

using HS = doc::HueSaturation;
// `ranges` holds six complete HueRange records, each with its own hue, saturation, lightness and
// bounds, beside the adjustment's overall values.
constexpr auto kHueSaturation = base::struct_variant<HS>(
    "Adjustment::HueSaturation", field<&HS::hue, F32Codec>("hue"), field<&HS::saturation, F32Codec>("saturation"),
    field<&HS::lightness, F32Codec>("lightness"), field<&HS::colorize, BoolCodec>("colorize"),
    field<&HS::ranges, ArrayCodec<HueRangeCodec, 6>>("ranges", D));

using CB = doc::ColorBalance;
constexpr auto kColorBalance = base::struct_variant<CB>(
    "Adjustment::ColorBalance", field<&CB::shadows, Rgb3>("shadows"), field<&CB::midtones, Rgb3>("midtones"),
    field<&CB::highlights, Rgb3>("highlights"), field<&CB::preserve_luminosity, BoolCodec>("preserve_luminosity"));

using BW = doc::BlackWhite;
// The six weights are stored by position without names, so their order is part of the format.
constexpr auto kBlackWhite = base::struct_variant<BW>(
    "Adjustment::BlackWhite", field<&BW::weights, ArrayCodec<F32Codec, 6>>("weights"),
    field<&BW::tint, Opt<Rgb3>>("tint", O));

using PF = doc::PhotoFilter;
constexpr auto kPhotoFilter = base::struct_variant<PF>(
    "Adjustment::PhotoFilter", field<&PF::color, Rgb3>("color"), field<&PF::density, F32Codec>("density"),
    field<&PF::preserve_luminosity, BoolCodec>("preserve_luminosity"));

using CM = doc::ChannelMixer;
// Three rows of four numbers, nested as three inner arrays, so twelve values in all.
constexpr auto kChannelMixer = base::struct_variant<CM>(
    "Adjustment::ChannelMixer", field<&CM::matrix, ArrayCodec<Row4, 3>>("matrix"),
    field<&CM::monochrome, BoolCodec>("monochrome"));

using CL = doc::ColorLookup;
// `size` is stored beside the table and not derived from its length, so code that replaces `lut`
// must set `size` to match.
constexpr auto kColorLookup = base::struct_variant<CL>(
    "Adjustment::ColorLookup", field<&CL::name, StringCodec>("name"), field<&CL::lut, LutCodec>("lut", O),
    field<&CL::size, U32Codec>("size"), field<&CL::tetrahedral, BoolCodec>("tetrahedral", D),
    field<&CL::dither, BoolCodec>("dither", D));

using P = doc::Posterize;
constexpr auto kPosterize = base::struct_variant<P>("Adjustment::Posterize", field<&P::levels, U32Codec>("levels"));

using T = doc::Threshold;
constexpr auto kThreshold = base::struct_variant<T>("Adjustment::Threshold", field<&T::level, F32Codec>("level"));

using GM = doc::GradientMap;
constexpr auto kGradientMap = base::struct_variant<GM>(
    "Adjustment::GradientMap", field<&GM::stops, List<GradientMapStopCodec>>("stops"),
    field<&GM::reverse, BoolCodec>("reverse"), field<&GM::dither, BoolCodec>("dither", D));

using SC = doc::SelectiveColor;
// Nine rows of four numbers, 36 in all, told apart only by position; reordering the rows would
// change what stored documents mean.
constexpr auto kSelectiveColor = base::struct_variant<SC>(
    "Adjustment::SelectiveColor", field<&SC::relative, BoolCodec>("relative"),
    field<&SC::adjustments, ArrayCodec<Row4, 9>>("adjustments"));

using U = doc::Unsupported;
// The payload goes through BytesCodec as a plain list of byte values, with no attempt to interpret
// it here.
constexpr auto kUnsupported = base::struct_variant<U>(
    "Adjustment::Unsupported", field<&U::psd_key, StringCodec>("psd_key"), field<&U::raw, BytesCodec>("raw"));

// The table is a template argument taken by reference, which requires an object with static
// storage; the tables therefore have to stay namespace-scope constants and cannot become locals.
template <const auto& Table>
using Kind = base::DataAlt<base::TableCodec<Table>, base::VariantForm::Struct>;

// The kinds in variant order; Invert has no members and is written as its bare name.
using AdjustmentUnion = base::ExternalUnionCodec<
    doc::Adjustment, doc::kAdjustmentKindNames, Kind<kBrightnessContrast>, Kind<kLevels>, Kind<kCurves>,
    Kind<kExposure>, Kind<kVibrance>, Kind<kHueSaturation>, Kind<kColorBalance>, Kind<kBlackWhite>,
    Kind<kPhotoFilter>, Kind<kChannelMixer>, Kind<kColorLookup>, base::UnitAlt<doc::Invert>, Kind<kPosterize>,
    Kind<kThreshold>, Kind<kGradientMap>, Kind<kSelectiveColor>, Kind<kUnsupported>>;

}  // namespace

// The bytes are read into a local vector first and then moved into the shared, const one, so a bad
// element returns its error and no partly filled buffer gets out.
base::JsonResult<doc::SharedBytes> BytesCodec::read(base::JsonSource s) {
  auto bytes = List<base::U8Codec>::read(s);
  if (!bytes) return base::unexpected(std::move(bytes.error()));
  return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
}
void BytesCodec::write(base::PrettyJsonWriter& w, const doc::SharedBytes& v) {
  // A null pointer is written as an empty list, not as null, so it comes back from read as a
  // pointer to an empty vector.
  if (v) base::write_elements<base::U8Codec>(w, *v);
  else base::write_elements<base::U8Codec>(w, std::vector<uint8_t>{});
}
bool BytesCodec::equal(const doc::SharedBytes& a, const doc::SharedBytes& b) {
  // Null and empty count as the same value, which makes a null buffer equal to itself after a
  // write and a read. LutCodec differs here, as it stores null separately.
  const bool empty_a = !a || a->empty(), empty_b = !b || b->empty();
  return (empty_a && empty_b) || doc::same_bytes(a, b);
}

// A stop is stored as a pair, its location first and then its three colour components, so it has
// no key names to match.
QV_JSON_CODEC_VIA(GradientMapStopCodec, Stop)

QV_JSON_RECORD_CODEC_FROM_TABLE(LevelsChannelCodec, kLevelsChannel)
QV_JSON_RECORD_CODEC_FROM_TABLE(HueRangeCodec, kHueRange)

QV_JSON_CODEC_VIA(AdjustmentCodec, AdjustmentUnion)

base::RecordShape AdjustmentCodec::shape() { return {"Adjustment", {}}; }

}  // namespace qv::format
