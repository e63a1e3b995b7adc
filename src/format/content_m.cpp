/*
 * Defines how warps, artboards, smart objects, shapes and text content are stored as JSON.
 * Constant tables bind members to keys and value codecs, union codecs choose between alternatives
 * by name, and the macros further down turn both into the codecs declared for other code. The
 * functions at the end bypass the tables when they build JSON trees for warps, but read trees back
 * through the same codecs. Keys and number widths are therefore spelled twice for the warp types,
 * and a change to one spelling must be made in the other.
 */
#include "format/content_m.hpp"

#include "base/json.hpp"
#include "base/json_union.hpp"
#include "format/tables_p.hpp"
#include "doc/text_style_json.hpp"
#include "format/paint.hpp"
#include "format/values.hpp"

namespace qv::format {

namespace {

using namespace tables;
using base::DataAlt;
using base::OptCodec;
using base::VariantForm;

// A point as [x, y], "an array of length 2".
using PointArrayCodec = base::MemberArrayCodec<geom::Point, F64Codec, &geom::Point::x, &geom::Point::y>;

using PointPair = base::PairCodec<geom::Point, &geom::Point::x, F64Codec, &geom::Point::y, F64Codec>;
using F64List = base::ListCodec<F64Codec>;
using Box4 = base::ArrayCodec<F64Codec, 4>;

using BM = geom::BezierMesh;
// The points form one flat list of two-element arrays beside us and vs, with no nesting by row or
// column.
constexpr auto kBezierMesh = base::record<BM>("BezierMesh", field<&BM::us, F64List>("us"), field<&BM::vs, F64List>("vs"),
                                              field<&BM::points, base::ListCodec<PointArrayCodec>>("points"));

using W = geom::Warp;
// The keys hDistort and vDistort are camelCase, unlike the snake_case used by the other tables
// here. They are also written out by hand in warp_to_value, which must stay in step with this
// table. Box4 fixes bounds at four numbers.
constexpr auto kWarp = base::record<W>(
    "Warp", field<&W::style, WarpStyleCodec>("style"), field<&W::bend, F64Codec>("bend", D),
    field<&W::hDistort, F64Codec>("hDistort", D), field<&W::vDistort, F64Codec>("vDistort", D),
    field<&W::vertical, BoolCodec>("vertical", D), field<&W::bounds, Box4>("bounds"),
    field<&W::mesh, OptCodec<BezierMeshCodec>>("mesh", D));

using TW = doc::TextWarp;
// Here style is a free string, whereas the geometric warp above passes its style through an enum
// codec. An unfamiliar style name is therefore just text to this table. The amounts are 32-bit
// floats, matching json_f32 in text_warp_to_value.
constexpr auto kTextWarp = base::record<TW>(
    "TextWarp", field<&TW::style, StringCodec>("style"), field<&TW::value, F32Codec>("value"),
    field<&TW::horizontal_distortion, F32Codec>("horizontal_distortion"),
    field<&TW::vertical_distortion, F32Codec>("vertical_distortion"),
    field<&TW::horizontal, BoolCodec>("horizontal"));

using AB = doc::ArtboardBackground;
// Names pair with the alternatives below by position, so both lists must keep the same order: the
// fourth name, "custom", belongs to the fourth alternative, which is the one that carries a
// colour. The other three have no data.
constexpr std::array<std::string_view, 4> kBackgroundNames{"white", "black", "transparent", "custom"};
using BackgroundUnion =
    base::ExternalUnionCodec<AB, kBackgroundNames, base::UnitAlt<AB::White>, base::UnitAlt<AB::Black>,
                             base::UnitAlt<AB::Transparent>, DataAlt<base::WrapCodec<AB::Custom, &AB::Custom::color, ColorCodec>>>;

using A = doc::Artboard;
constexpr auto kArtboard = base::record<A>("Artboard", field<&A::rect, RectCodec>("rect"),
                                           field<&A::background, ArtboardBackgroundCodec>("background"),
                                           field<&A::preset, StringCodec>("preset", D));

using SF = doc::SmartFilter;
// The params value is arbitrary JSON, so this table does not tie its contents to the command. Code
// that runs a filter has to interpret them itself.
constexpr auto kSmartFilter = base::record<SF>(
    "SmartFilter", field<&SF::command, StringCodec>("command"), field<&SF::params, base::JsonAnyCodec>("params"),
    field<&SF::blend, BlendModeCodec>("blend"), field<&SF::opacity, F32Codec>("opacity"),
    field<&SF::visible, BoolCodec>("visible"));

using SE = SmartSourceM::Embedded;
// The blob member is a string that refers to the data; the embedded bytes themselves are not
// placed in this record.
constexpr auto kEmbedded = base::struct_variant<SE>("SmartSourceM::Embedded",
                                                    field<&SE::file_name, StringCodec>("file_name"),
                                                    field<&SE::blob, StringCodec>("blob"));
using SL = SmartSourceM::Linked;
constexpr auto kLinked = base::struct_variant<SL>("SmartSourceM::Linked", field<&SL::path, StringCodec>("path"));

// Supplies the names for the union below. They match its codecs by position: "embedded" goes with
// kEmbedded and "linked" with kLinked. Reordering one list alone would read one kind of source
// with the other's fields.
struct SmartSourceSpec {
  static constexpr std::string_view kName = "SmartSourceM";
  static constexpr std::array<std::string_view, 2> kNames{"embedded", "linked"};
};
using SmartSourceUnion = base::InternalUnionCodec<SmartSourceM, SmartSourceSpec, base::TableCodec<kEmbedded>,
                                                  base::TableCodec<kLinked>>;

using ST = vector::ShapeStroke;
// Every field here carries the D flag, unlike the live shape tables below, where none does. A
// field added to a stroke needs a deliberate choice of flag, since manifests written earlier will
// not contain its key.
constexpr auto kShapeStroke = base::record<ST>(
    "ShapeStroke", field<&ST::width, F32Codec>("width", D), field<&ST::paint, FillCodec>("paint", D),
    field<&ST::opacity, F32Codec>("opacity", D), field<&ST::align, StrokeAlignCodec>("align", D),
    field<&ST::cap, LineCapCodec>("cap", D), field<&ST::join, LineJoinCodec>("join", D),
    field<&ST::miter_limit, F32Codec>("miter_limit", D),
    field<&ST::dashes, base::ListCodec<F32Codec>>("dashes", D), field<&ST::dash_offset, F32Codec>("dash_offset", D));

using LR = vector::LiveShape::Rect;
constexpr auto kLiveRect = base::struct_variant<LR>("LiveShape::Rect", field<&LR::rect, Box4>("rect"),
                                                    field<&LR::radii, Box4>("radii"));
using LE = vector::LiveShape::Ellipse;
constexpr auto kLiveEllipse = base::struct_variant<LE>("LiveShape::Ellipse", field<&LE::rect, Box4>("rect"));
using LP = vector::LiveShape::Polygon;
constexpr auto kLivePolygon = base::struct_variant<LP>(
    "LiveShape::Polygon", field<&LP::rect, Box4>("rect"), field<&LP::sides, base::U32Codec>("sides"),
    field<&LP::star_ratio, F64Codec>("star_ratio"));
using LL = vector::LiveShape::Line;
// The end points use the pair codec, while mesh points use the array codec. Both take x before y,
// but the comments quote different wording for them, "a tuple of size 2" and "an array of length
// 2", so swapping one for the other is not a neutral change.
constexpr auto kLiveLine = base::struct_variant<LL>("LiveShape::Line", field<&LL::from, PointPair>("from"),
                                                    field<&LL::to, PointPair>("to"),
                                                    field<&LL::weight, F64Codec>("weight"));

// The order of these names must follow the order of the table codecs in the union below: index 2,
// "polygon", selects kLivePolygon. A new shape needs its name and its table added at the same
// index.
struct LiveShapeSpec {
  static constexpr std::string_view kName = "LiveShape";
  static constexpr std::array<std::string_view, 4> kNames{"rect", "ellipse", "polygon", "line"};
};
using LiveShapeUnion = base::InternalUnionCodec<vector::LiveShape, LiveShapeSpec, base::TableCodec<kLiveRect>,
                                                base::TableCodec<kLiveEllipse>, base::TableCodec<kLivePolygon>,
                                                base::TableCodec<kLiveLine>>;

// A run stores its length and no start, so its position follows from the runs before it: after
// lengths 5 and 3, the next run starts at 8. Changing one length moves all later runs.
constexpr auto kTextRun = base::record<doc::TextRun>("TextRun", field<&doc::TextRun::len, base::U64Codec>("len"),
                                                     field<&doc::TextRun::style, doc::CharStyleCodec>("style"));
constexpr auto kParagraphRun = base::record<doc::ParagraphRun>(
    "ParagraphRun", field<&doc::ParagraphRun::len, base::U64Codec>("len"),
    field<&doc::ParagraphRun::style, doc::ParagraphStyleCodec>("style"));

using TB = doc::TextShape::Box;
constexpr auto kTextBox = base::struct_variant<TB>("TextShape::Box", field<&TB::x, F32Codec>("x"),
                                                   field<&TB::y, F32Codec>("y"), field<&TB::width, F32Codec>("width"),
                                                   field<&TB::height, F32Codec>("height"));
// These names are capitalised, unlike those of the other unions here, and the spelling is part of
// the stored format. Point carries no data; Box carries its four fields in struct form.
constexpr std::array<std::string_view, 2> kTextShapeNames{"Point", "Box"};
using TextShapeUnion = base::ExternalUnionCodec<doc::TextShape, kTextShapeNames, base::UnitAlt<doc::TextShape::Point>,
                                                DataAlt<base::TableCodec<kTextBox>, VariantForm::Struct>>;

using T = TextContentM;
// Built as a struct variant because text is one alternative of the layer content, not a record of
// its own; the matching variant macro below must be used with it. The optional members do not
// share one flag: cache and psd_raw have O, whereas warp has D like the run lists.
constexpr auto kTextContent = base::struct_variant<T>(
    "ContentM::Text", field<&T::text, StringCodec>("text"), field<&T::font_family, StringCodec>("font_family"),
    field<&T::size_pt, F32Codec>("size_pt"), field<&T::color, ColorCodec>("color"),
    field<&T::transform, AffineCodec>("transform"), field<&T::cache, OptCodec<SurfaceMCodec>>("cache", O),
    field<&T::psd_raw, OptCodec<StringCodec>>("psd_raw", O),
    field<&T::runs, base::ListCodec<TextRunCodec>>("runs", D),
    field<&T::paragraphs, base::ListCodec<ParagraphRunCodec>>("paragraphs", D),
    field<&T::shape, TextShapeCodec>("shape", D), field<&T::orientation, TextOrientationCodec>("orientation", D),
    field<&T::antialias, TextAntialiasCodec>("antialias", D),
    field<&T::warp, OptCodec<TextWarpCodec>>("warp", D));

using S = SmartContentM;
// As with text, cache and psd_raw are flagged O while the other optional members are flagged D.
// The list smart_filters has no flag at all, although filters_enabled, which goes with it, has
// one.
constexpr auto kSmartContent = base::struct_variant<S>(
    "ContentM::Smart", field<&S::source, SmartSourceMCodec>("source"),
    field<&S::transform, AffineCodec>("transform"),
    field<&S::smart_filters, base::ListCodec<SmartFilterCodec>>("smart_filters"),
    field<&S::cache, OptCodec<SurfaceMCodec>>("cache", O), field<&S::psd_raw, OptCodec<StringCodec>>("psd_raw", O),
    field<&S::filters_enabled, BoolCodec>("filters_enabled", D),
    field<&S::filter_mask, OptCodec<MaskMCodec>>("filter_mask", D), field<&S::warp, OptCodec<WarpCodec>>("warp", D),
    field<&S::stack_mode, OptCodec<StackModeCodec>>("stack_mode", D));

}  // namespace

// The macro must suit the definition: the record form takes plain tables, the VIA form takes union
// codecs, and the variant form takes the content tables. Tables used only inside a union, such as
// kLiveRect, are wrapped in TableCodec there and need no entry here.
QV_JSON_RECORD_CODEC_FROM_TABLE(BezierMeshCodec, kBezierMesh)
QV_JSON_RECORD_CODEC_FROM_TABLE(WarpCodec, kWarp)
QV_JSON_RECORD_CODEC_FROM_TABLE(TextWarpCodec, kTextWarp)
QV_JSON_CODEC_VIA(ArtboardBackgroundCodec, BackgroundUnion)
QV_JSON_RECORD_CODEC_FROM_TABLE(ArtboardCodec, kArtboard)
QV_JSON_RECORD_CODEC_FROM_TABLE(SmartFilterCodec, kSmartFilter)
QV_JSON_CODEC_VIA(SmartSourceMCodec, SmartSourceUnion)
QV_JSON_RECORD_CODEC_FROM_TABLE(ShapeStrokeCodec, kShapeStroke)
QV_JSON_CODEC_VIA(LiveShapeCodec, LiveShapeUnion)
QV_JSON_RECORD_CODEC_FROM_TABLE(TextRunCodec, kTextRun)
QV_JSON_RECORD_CODEC_FROM_TABLE(ParagraphRunCodec, kParagraphRun)
QV_JSON_CODEC_VIA(TextShapeCodec, TextShapeUnion)
QV_JSON_VARIANT_CODEC_FROM_TABLE(TextContentMCodec, kTextContent)
QV_JSON_VARIANT_CODEC_FROM_TABLE(SmartContentMCodec, kSmartContent)

namespace {
nlohmann::json point_value(const geom::Point& p) { return nlohmann::json::array({base::json_f64(p.x), base::json_f64(p.y)}); }
}  // namespace

// Builds the tree by hand with the same keys as kWarp. All seven keys are written whatever their
// values, and a warp without a mesh gets an explicit null under "mesh".
nlohmann::json warp_to_value(const geom::Warp& warp) {
  nlohmann::json bounds = nlohmann::json::array();
  for (double v : warp.bounds) bounds.push_back(base::json_f64(v));
  nlohmann::json mesh = nullptr;
  if (warp.mesh) {
    // Each list starts as an explicit array because a default nlohmann value is null: an empty us
    // would otherwise come out as null instead of [].
    nlohmann::json us = nlohmann::json::array(), vs = nlohmann::json::array(), points = nlohmann::json::array();
    for (double u : warp.mesh->us) us.push_back(base::json_f64(u));
    for (double v : warp.mesh->vs) vs.push_back(base::json_f64(v));
    for (const geom::Point& p : warp.mesh->points) points.push_back(point_value(p));
    mesh = {{"us", std::move(us)}, {"vs", std::move(vs)}, {"points", std::move(points)}};
  }
  // In nlohmann, a braced list whose elements are all pairs starting with a string becomes an
  // object, which is why these braces yield keys and values. An element of another form would turn
  // the whole result into an array.
  return {{"style", std::string(WarpStyleCodec::name(warp.style))},
          {"bend", base::json_f64(warp.bend)},
          {"hDistort", base::json_f64(warp.hDistort)},
          {"vDistort", base::json_f64(warp.vDistort)},
          {"vertical", warp.vertical},
          {"bounds", std::move(bounds)},
          {"mesh", std::move(mesh)}};
}

// An absent warp becomes JSON null, not an empty object. A present one is written with the same
// five keys as kTextWarp.
nlohmann::json text_warp_to_value(const std::optional<doc::TextWarp>& warp) {
  if (!warp) return nullptr;
  return {{"style", warp->style},
          {"value", base::json_f32(warp->value)},
          {"horizontal_distortion", base::json_f32(warp->horizontal_distortion)},
          {"vertical_distortion", base::json_f32(warp->vertical_distortion)},
          {"horizontal", warp->horizontal}};
}

// Wraps an already parsed tree as a source for the table codec, so a mesh taken from a tree
// follows the same field rules as one in the manifest. A bad value comes back as the error in the
// result.
base::JsonResult<geom::BezierMesh> bezier_mesh_from_value(const nlohmann::json& value) {
  return BezierMeshCodec::read(base::tree_value(value));
}
// Reads through the codec whose name function supplies the style text in warp_to_value, so both
// directions share one set of names.
base::JsonResult<geom::WarpStyle> warp_style_from_value(const nlohmann::json& value) {
  return WarpStyleCodec::read(base::tree_value(value));
}

}  // namespace qv::format
