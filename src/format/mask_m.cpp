/*
 * Gives the mask, fill cache, video and Blend If records their JSON form through constexpr field
 * tables, from which the codecs at the end take their bodies. Surfaces and fills are left to their
 * own codecs, and a video source becomes a tagged union.
 */
#include "format/mask_m.hpp"

#include "base/json_union.hpp"
#include "format/tables_p.hpp"
#include "format/paint.hpp"

namespace qv::format {

namespace {

using namespace tables;

constexpr auto kMaskM = base::record<MaskM>(
    "MaskM", field<&MaskM::surface, SurfaceMCodec>("surface"), field<&MaskM::enabled, BoolCodec>("enabled"),
    field<&MaskM::linked, BoolCodec>("linked"), field<&MaskM::density, F32Codec>("density"),
    field<&MaskM::feather, F32Codec>("feather"));

constexpr auto kFillCacheM = base::record<FillCacheM>(
    "FillCacheM", field<&FillCacheM::fill, FillCodec>("fill"), field<&FillCacheM::surface, SurfaceMCodec>("surface"));

using VF = doc::VideoSource::File;
constexpr auto kVideoFile = base::struct_variant<VF>("VideoSource::File", field<&VF::path, base::StringCodec>("path"));

// Matched by position with the alternatives below: Blank carries no data, File carries the struct
// with its path. Keep both lists in the same order.
constexpr std::array<std::string_view, 2> kVideoSourceNames{"Blank", "File"};
using VideoSourceUnion =
    base::ExternalUnionCodec<doc::VideoSource, kVideoSourceNames, base::UnitAlt<doc::VideoSource::Blank>,
                             base::DataAlt<base::TableCodec<kVideoFile>, base::VariantForm::Struct>>;

constexpr auto kVideoDataM = base::record<VideoDataM>(
    "VideoDataM", field<&VideoDataM::frames, base::ListCodec<SurfaceMCodec>>("frames"),
    field<&VideoDataM::source, VideoSourceCodec>("source"), field<&VideoDataM::fps, F32Codec>("fps"),
    field<&VideoDataM::show_altered, BoolCodec>("show_altered", D));

using Levels = base::ArrayCodec<base::U8Codec, 2>;
constexpr auto kBlendRange = base::record<doc::BlendRange>(
    "BlendRange", field<&doc::BlendRange::black, Levels>("black"), field<&doc::BlendRange::white, Levels>("white"));

// One channel's entry: [this layer, underlying], "an array of length 2".
using EntryCodec = base::MemberArrayCodec<doc::BlendIfChannel, BlendRangeCodec, &doc::BlendIfChannel::this_layer,
                                          &doc::BlendIfChannel::underlying>;

struct RangesCodec : base::ListCodec<EntryCodec> {
  // Plain equality is not enough, since the layer writer drops a neutral list: [] against one
  // neutral entry fails a == b but passes as both are neutral, while [] against an entry that is
  // not neutral stays unequal. Reading and writing are inherited from ListCodec unchanged.
  static bool equal(const type& a, const type& b) {
    return a == b || (doc::blend_if_is_default({a}) && doc::blend_if_is_default({b}));
  }
};

// Uses RangesCodec, not a plain ListCodec, so that comparing records follows the rule above.
constexpr auto kBlendIf = base::record<doc::BlendIf>("BlendIf", field<&doc::BlendIf::ranges, RangesCodec>("ranges"));

}  // namespace

QV_JSON_RECORD_CODEC_FROM_TABLE(MaskMCodec, kMaskM)
QV_JSON_RECORD_CODEC_FROM_TABLE(FillCacheMCodec, kFillCacheM)
QV_JSON_CODEC_VIA(VideoSourceCodec, VideoSourceUnion)
QV_JSON_RECORD_CODEC_FROM_TABLE(VideoDataMCodec, kVideoDataM)
QV_JSON_RECORD_CODEC_FROM_TABLE(BlendRangeCodec, kBlendRange)
QV_JSON_RECORD_CODEC_FROM_TABLE(BlendIfCodec, kBlendIf)

}  // namespace qv::format
