/*
 * Gives the records a document holds beside its layers their JSON form, in three ways. Most are
 * objects described by a constexpr field table, from which a macro at the end makes the codec.
 * Spot colours and the PSD entries are arrays whose elements count by position, so their codecs
 * forward by hand to a pair or tuple alias. Shared bytes have a codec written out in full, which
 * tells a missing buffer from an empty one.
 */
#include "format/members_m.hpp"

#include "format/tables_p.hpp"
#include "format/values.hpp"

namespace qv::format {

namespace {

using namespace tables;
using PointPair = base::ArrayCodec<F64Codec, 2>;

// Nothing but position links a text to its enumerator, so this list must follow the order of
// doc::SliceOrigin, and the next one that of doc::SliceKind.
inline constexpr std::array<std::string_view, 3> kSliceOriginNames{"auto", "layer", "user"};
inline constexpr std::array<std::string_view, 3> kSliceKindNames{"image", "noImage", "table"};

using Spot = base::PairCodec<doc::SpotColor, &doc::SpotColor::color, ColorCodec, &doc::SpotColor::solidity, F32Codec>;

// Only name and surface are required. Absent color, opacity and indicates keep ChannelM's initial
// values, so a record with just the two reads as a channel at opacity 0.5 that marks masked areas;
// changing those initialisers changes how such records open.
constexpr auto kChannel = base::record<ChannelM>(
    "ChannelM", field<&ChannelM::name, StringCodec>("name"), field<&ChannelM::surface, SurfaceMCodec>("surface"),
    field<&ChannelM::spot, Opt<SpotColorCodec>>("spot", O), field<&ChannelM::color, ColorCodec>("color", D),
    field<&ChannelM::opacity, F32Codec>("opacity", D),
    field<&ChannelM::indicates, ChannelIndicatesCodec>("indicates", D));

constexpr auto kPattern = base::record<PatternM>(
    "PatternM", field<&PatternM::id, StringCodec>("id"), field<&PatternM::name, StringCodec>("name"),
    field<&PatternM::width, U32Codec>("width"), field<&PatternM::height, U32Codec>("height"),
    field<&PatternM::surface, SurfaceMCodec>("surface"));

// M is the member and C its codec. The order of the El entries is the order in the JSON array,
// with no names stored: [7, "a", "b"] reads as resource id 7, name a, blob b. Swapping two string
// entries would still compile and read, but exchange their values.
template <auto M, class C>
using El = base::TupleElement<M, C>;
using PsdBlock = base::TupleCodec<PsdBlockM, El<&PsdBlockM::key, StringCodec>, El<&PsdBlockM::blob, StringCodec>>;
using PsdResource = base::TupleCodec<PsdResourceM, El<&PsdResourceM::id, base::U16Codec>,
                                     El<&PsdResourceM::name, StringCodec>, El<&PsdResourceM::blob, StringCodec>>;
using PsdGlobalBlock =
    base::TupleCodec<PsdGlobalBlockM, El<&PsdGlobalBlockM::signature, StringCodec>,
                     El<&PsdGlobalBlockM::key, StringCodec>, El<&PsdGlobalBlockM::blob, StringCodec>>;

// xmp and exif may be absent, but both lists must be present, if only as empty arrays.
constexpr auto kMetadata = base::record<MetadataM>(
    "MetadataM", field<&MetadataM::xmp, Opt<StringCodec>>("xmp", O),
    field<&MetadataM::exif, Opt<StringCodec>>("exif", O),
    field<&MetadataM::psd_resources, List<PsdResourceMCodec>>("psd_resources"),
    field<&MetadataM::psd_global_blocks, List<PsdGlobalBlockMCodec>>("psd_global_blocks"));

using doc::GlobalLight;
constexpr auto kGlobalLight = base::record<GlobalLight>(
    "GlobalLight", field<&GlobalLight::angle, F32Codec>("angle"), field<&GlobalLight::altitude, F32Codec>("altitude"));

using doc::CurvePoint;
constexpr auto kCurvePoint = base::record<CurvePoint>(
    "CurvePoint", field<&CurvePoint::input, F32Codec>("input"), field<&CurvePoint::output, F32Codec>("output"));

using doc::ColorTable;
// Each colour is exactly three bytes, so [[255,0,0],[0,0,0]] is a table of two. transparent is an
// optional byte, so that 0 stays distinct from none.
constexpr auto kColorTable = base::record<ColorTable>(
    "ColorTable", field<&ColorTable::colors, List<base::ArrayCodec<base::U8Codec, 3>>>("colors"),
    field<&ColorTable::transparent, Opt<base::U8Codec>>("transparent", D));

using doc::DuotoneInk;
// color is three bare floats, not a ColorCodec value, and curve must be present even when it has
// no points.
constexpr auto kDuotoneInk = base::record<DuotoneInk>(
    "DuotoneInk", field<&DuotoneInk::name, StringCodec>("name"),
    field<&DuotoneInk::color, base::ArrayCodec<F32Codec, 3>>("color"),
    field<&DuotoneInk::curve, List<CurvePointCodec>>("curve"));

using doc::Duotone;
// psd_raw sits inline as null or a list of numbers, not as a blob name like the PSD entries above.
constexpr auto kDuotone = base::record<Duotone>("Duotone", field<&Duotone::inks, List<DuotoneInkCodec>>("inks"),
                                                field<&Duotone::psd_raw, SharedBytesCodec>("psd_raw", D));

using doc::Timeline;
// `work_start` is the one defaulted member before a required one: a three-element array passes over it
// and then misses `work_end` (position 4).
constexpr auto kTimeline = base::record<Timeline>(
    "Timeline", field<&Timeline::fps, F32Codec>("fps"), field<&Timeline::duration, UsizeCodec>("duration"),
    field<&Timeline::current, UsizeCodec>("current"), field<&Timeline::work_start, UsizeCodec>("work_start", D),
    field<&Timeline::work_end, UsizeCodec>("work_end"));

using doc::MeasurementScale;
constexpr auto kMeasurementScale = base::record<MeasurementScale>(
    "MeasurementScale", field<&MeasurementScale::pixel_length, F64Codec>("pixel_length", D),
    field<&MeasurementScale::logical_length, F64Codec>("logical_length", D),
    field<&MeasurementScale::units, StringCodec>("units", D));

using doc::CountGroup;
constexpr auto kCountGroup = base::record<CountGroup>(
    "CountGroup", field<&CountGroup::name, StringCodec>("name", D), field<&CountGroup::color, ColorCodec>("color", D),
    field<&CountGroup::marker_size, U32Codec>("marker_size", D),
    field<&CountGroup::label_size, U32Codec>("label_size", D), field<&CountGroup::visible, BoolCodec>("visible", D),
    field<&CountGroup::points, List<PointPair>>("points", D));

using doc::Ruler;
// A ruler may be missing from its measurement, but one that is present needs both ends; only
// protractor, a third point, may be left out.
constexpr auto kRuler = base::record<Ruler>("Ruler", field<&Ruler::start, PointPair>("start"),
                                            field<&Ruler::end, PointPair>("end"),
                                            field<&Ruler::protractor, Opt<PointPair>>("protractor", D));

using doc::Measurement;
// An empty object reads as the model's default measurement; inside ruler the stricter rule of
// kRuler still holds.
constexpr auto kMeasurement = base::record<Measurement>(
    "Measurement", field<&Measurement::scale, MeasurementScaleCodec>("scale", D),
    field<&Measurement::count_groups, List<CountGroupCodec>>("count_groups", D),
    field<&Measurement::active_count_group, UsizeCodec>("active_count_group", D),
    field<&Measurement::ruler, Opt<RulerCodec>>("ruler", D));

using doc::Note;
// modified is carried as text and not parsed as a date, so it is written back as it was read.
constexpr auto kNote = base::record<Note>(
    "Note", field<&Note::author, StringCodec>("author", D), field<&Note::color, ColorCodec>("color", D),
    field<&Note::text, StringCodec>("text", D), field<&Note::position, PointPair>("position", D),
    field<&Note::popup, base::ArrayCodec<F64Codec, 4>>("popup", D), field<&Note::open, BoolCodec>("open", D),
    field<&Note::modified, StringCodec>("modified", D));

using doc::Slice;
// The key strings are the stored format, not the member names: group_id is groupId and cell_text
// is cellText, so a member can be renamed freely while its key cannot. With every member
// defaulted, a slice may list only what differs from doc::Slice's initial values.
constexpr auto kSlice = base::record<Slice>(
    "Slice", field<&Slice::id, U32Codec>("id", D), field<&Slice::group_id, U32Codec>("groupId", D),
    field<&Slice::origin, base::EnumCodec<doc::SliceOrigin, kSliceOriginNames>>("origin", D),
    field<&Slice::layer, Opt<base::U64Codec>>("layer", D), field<&Slice::name, StringCodec>("name", D),
    field<&Slice::rect, RectCodec>("rect", D),
    field<&Slice::kind, base::EnumCodec<doc::SliceKind, kSliceKindNames>>("kind", D),
    field<&Slice::url, StringCodec>("url", D), field<&Slice::target, StringCodec>("target", D),
    field<&Slice::message, StringCodec>("message", D), field<&Slice::alt, StringCodec>("alt", D),
    field<&Slice::cell_text_is_html, BoolCodec>("cellTextIsHtml", D),
    field<&Slice::cell_text, StringCodec>("cellText", D),
    field<&Slice::horizontal_align, U32Codec>("horizontalAlign", D),
    field<&Slice::vertical_align, U32Codec>("verticalAlign", D),
    field<&Slice::background, Opt<base::ArrayCodec<base::U8Codec, 4>>>("background", D),
    field<&Slice::outsets, base::ArrayCodec<base::I32Codec, 4>>("outsets", D));

using doc::Slices;
constexpr auto kSlices = base::record<Slices>("Slices", field<&Slices::group_name, StringCodec>("groupName", D),
                                              field<&Slices::list, List<SliceCodec>>("list", D));

}  // namespace

base::JsonResult<doc::SpotColor> SpotColorCodec::read(base::JsonSource s) { return Spot::read(s); }
void SpotColorCodec::write(base::PrettyJsonWriter& w, const doc::SpotColor& v) { Spot::write(w, v); }
bool SpotColorCodec::equal(const doc::SpotColor& a, const doc::SpotColor& b) { return Spot::equal(a, b); }

base::JsonResult<PsdBlockM> PsdBlockMCodec::read(base::JsonSource s) { return PsdBlock::read(s); }
void PsdBlockMCodec::write(base::PrettyJsonWriter& w, const PsdBlockM& v) { PsdBlock::write(w, v); }
bool PsdBlockMCodec::equal(const PsdBlockM& a, const PsdBlockM& b) { return PsdBlock::equal(a, b); }

base::JsonResult<PsdResourceM> PsdResourceMCodec::read(base::JsonSource s) { return PsdResource::read(s); }
void PsdResourceMCodec::write(base::PrettyJsonWriter& w, const PsdResourceM& v) { PsdResource::write(w, v); }
bool PsdResourceMCodec::equal(const PsdResourceM& a, const PsdResourceM& b) { return PsdResource::equal(a, b); }

base::JsonResult<PsdGlobalBlockM> PsdGlobalBlockMCodec::read(base::JsonSource s) { return PsdGlobalBlock::read(s); }
void PsdGlobalBlockMCodec::write(base::PrettyJsonWriter& w, const PsdGlobalBlockM& v) { PsdGlobalBlock::write(w, v); }
bool PsdGlobalBlockMCodec::equal(const PsdGlobalBlockM& a, const PsdGlobalBlockM& b) {
  return PsdGlobalBlock::equal(a, b);
}

base::JsonResult<doc::SharedBytes> SharedBytesCodec::read(base::JsonSource s) {
  // null means no buffer and gives a null pointer; [] goes on and gives a buffer of length 0.
  if (s->is_null()) return doc::SharedBytes{};
  auto bytes = List<base::U8Codec>::read(s);
  if (!bytes) return base::unexpected(std::move(bytes.error()));
  // The bytes are moved, not copied, into a const buffer, so holders that share the pointer cannot
  // change the data through it.
  return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
}
void SharedBytesCodec::write(base::PrettyJsonWriter& w, const doc::SharedBytes& v) {
  // Tests the pointer, not the length, so an empty buffer is written as [] and a missing one as
  // null, the two cases read tells apart.
  if (v) base::write_elements<base::U8Codec>(w, *v);
  else w.null();
}
bool SharedBytesCodec::equal(const doc::SharedBytes& a, const doc::SharedBytes& b) { return doc::same_bytes(a, b); }

// Each line ties a codec declared in the header to its table, so a new record needs a table, a
// declaration and a line here.
QV_JSON_RECORD_CODEC_FROM_TABLE(ChannelMCodec, kChannel)
QV_JSON_RECORD_CODEC_FROM_TABLE(PatternMCodec, kPattern)
QV_JSON_RECORD_CODEC_FROM_TABLE(MetadataMCodec, kMetadata)
QV_JSON_RECORD_CODEC_FROM_TABLE(GlobalLightCodec, kGlobalLight)
QV_JSON_RECORD_CODEC_FROM_TABLE(CurvePointCodec, kCurvePoint)
QV_JSON_RECORD_CODEC_FROM_TABLE(ColorTableCodec, kColorTable)
QV_JSON_RECORD_CODEC_FROM_TABLE(DuotoneInkCodec, kDuotoneInk)
QV_JSON_RECORD_CODEC_FROM_TABLE(DuotoneCodec, kDuotone)
QV_JSON_RECORD_CODEC_FROM_TABLE(TimelineCodec, kTimeline)
QV_JSON_RECORD_CODEC_FROM_TABLE(MeasurementScaleCodec, kMeasurementScale)
QV_JSON_RECORD_CODEC_FROM_TABLE(CountGroupCodec, kCountGroup)
QV_JSON_RECORD_CODEC_FROM_TABLE(RulerCodec, kRuler)
QV_JSON_RECORD_CODEC_FROM_TABLE(MeasurementCodec, kMeasurement)
QV_JSON_RECORD_CODEC_FROM_TABLE(NoteCodec, kNote)
QV_JSON_RECORD_CODEC_FROM_TABLE(SliceCodec, kSlice)
QV_JSON_RECORD_CODEC_FROM_TABLE(SlicesCodec, kSlices)

}  // namespace qv::format
