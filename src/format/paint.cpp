#include "format/paint.hpp"

#include "base/json_record.hpp"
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

constexpr Absent D = Absent::Defaulted;
using G = Fill::Gradient;
constexpr auto kFillGradient = base::struct_variant<G>(
    "Fill::Gradient", field<&G::stops, Stops>("stops"), field<&G::angle, F32Codec>("angle"),
    field<&G::scale, F32Codec>("scale"), field<&G::style, GradientStyleCodec>("style"),
    field<&G::reverse, BoolCodec>("reverse"), field<&G::opacity_stops, OpacityStops>("opacity_stops", D),
    field<&G::midpoints, base::ListCodec<F32Codec>>("midpoints", D), field<&G::offset, Vec2fCodec>("offset", D),
    field<&G::dither, BoolCodec>("dither", D), field<&G::align, BoolCodec>("align", D));

using P = Fill::Pattern;
constexpr auto kFillPattern = base::struct_variant<P>(
    "Fill::Pattern", field<&P::name, base::StringCodec>("name"), field<&P::scale, F32Codec>("scale"),
    field<&P::id, base::StringCodec>("id", D), field<&P::angle, F32Codec>("angle", D),
    field<&P::link, BoolCodec>("link", D), field<&P::phase, Vec2fCodec>("phase", D));

using EG = vector::Gradient;
constexpr auto kGradient = base::record<EG>(
    "Gradient", field<&EG::stops, Stops>("stops"), field<&EG::opacity_stops, OpacityStops>("opacity_stops"),
    field<&EG::style, GradientStyleCodec>("style"), field<&EG::angle, F32Codec>("angle"),
    field<&EG::scale, F32Codec>("scale"), field<&EG::reverse, BoolCodec>("reverse"),
    field<&EG::align, BoolCodec>("align"), field<&EG::offset, Vec2fCodec>("offset"));

// What a bare variant name lacks: every paint variant carries data.
constexpr std::array<std::string_view, 3> kVariantKind{"newtype variant", "struct variant", "struct variant"};

template <class V, class C>
base::JsonResult<Fill> read_variant(base::JsonSource s) {
  auto v = C::read(s);
  if (!v) return base::unexpected(std::move(v.error()));
  return Fill(V{std::move(*v)});
}

}  // namespace

base::JsonResult<vector::Vec2f> Vec2fCodec::read(base::JsonSource s) { return Vec2::read(s); }
void Vec2fCodec::write(base::PrettyJsonWriter& w, const vector::Vec2f& v) { Vec2::write(w, v); }
bool Vec2fCodec::equal(const vector::Vec2f& a, const vector::Vec2f& b) { return Vec2::equal(a, b); }

base::JsonResult<vector::ColorStop> ColorStopCodec::read(base::JsonSource s) { return Stop::read(s); }
void ColorStopCodec::write(base::PrettyJsonWriter& w, const vector::ColorStop& v) { Stop::write(w, v); }
bool ColorStopCodec::equal(const vector::ColorStop& a, const vector::ColorStop& b) { return Stop::equal(a, b); }

base::JsonResult<vector::OpacityStop> OpacityStopCodec::read(base::JsonSource s) { return OpacityStop::read(s); }
void OpacityStopCodec::write(base::PrettyJsonWriter& w, const vector::OpacityStop& v) { OpacityStop::write(w, v); }
bool OpacityStopCodec::equal(const vector::OpacityStop& a, const vector::OpacityStop& b) {
  return OpacityStop::equal(a, b);
}

QV_JSON_RECORD_CODEC_FROM_TABLE(FillGradientCodec, kFillGradient)
QV_JSON_RECORD_CODEC_FROM_TABLE(FillPatternCodec, kFillPattern)
QV_JSON_RECORD_CODEC_FROM_TABLE(GradientCodec, kGradient)

base::JsonResult<Fill> FillCodec::read(base::JsonSource s) {
  auto tag = base::read_external_tag(s);
  if (!tag) return base::unexpected(std::move(tag.error()));
  const nlohmann::json* data = tag->data;
  auto index = base::variant_index(tag->name, kFillVariantNames);
  if (!index) return base::unexpected(std::move(index.error()));
  if (!data) return base::unexpected("invalid type: unit variant, expected " + std::string(kVariantKind[*index]));
  switch (*index) {
    case 0: return read_variant<Fill::Solid, ColorCodec>(s.at(*data));
    case 1: return read_variant<Fill::Gradient, FillGradientCodec>(s.at(*data));
    default: return read_variant<Fill::Pattern, FillPatternCodec>(s.at(*data));
  }
}

void write_color_variant(base::PrettyJsonWriter& w, std::string_view name, const color::Color& c) {
  w.begin_object();
  w.key(name);
  ColorCodec::write(w, c);
  w.end_object();
}

void FillCodec::write(base::PrettyJsonWriter& w, const Fill& f) {
  if (auto* solid = std::get_if<Fill::Solid>(&f.value)) return write_color_variant(w, kFillVariantNames[0], solid->color);
  w.begin_object();
  w.key(kFillVariantNames[f.value.index()]);
  if (auto* g = std::get_if<Fill::Gradient>(&f.value)) FillGradientCodec::write(w, *g);
  else FillPatternCodec::write(w, std::get<Fill::Pattern>(f.value));
  w.end_object();
}

bool FillCodec::equal(const Fill& a, const Fill& b) {
  if (a.value.index() != b.value.index()) return false;
  if (auto* s = std::get_if<Fill::Solid>(&a.value)) return ColorCodec::equal(s->color, std::get<Fill::Solid>(b.value).color);
  if (auto* g = std::get_if<Fill::Gradient>(&a.value))
    return FillGradientCodec::equal(*g, std::get<Fill::Gradient>(b.value));
  return FillPatternCodec::equal(std::get<Fill::Pattern>(a.value), std::get<Fill::Pattern>(b.value));
}

}  // namespace qv::format
