/*
 * Maps layer records to and from manifest JSON through constexpr field tables, from which the
 * header's codecs take their bodies. The tables form a cycle: a layer holds a content, and a
 * group's content holds layers. Writing follows that cycle down from write_layer_list. Loading
 * goes through layer_tree_from_json, which walks nested groups itself and hands LayerMCodec one
 * layer at a time, its members already taken out.
 */
#include "format/layer_m.hpp"

#include "base/json_union.hpp"
#include "format/tables_p.hpp"
#include "format/adjustment_m.hpp"
#include "format/paint.hpp"
#include "format/path_m.hpp"
#include "format/values.hpp"

namespace qv::format {

namespace {

using namespace tables;
using base::OptCodec;

constexpr auto kRaster = base::struct_variant<RasterContentM>(
    "ContentM::Raster", field<&RasterContentM::surface, SurfaceMCodec>("surface"));

using G = GroupContentM;
// children is required, so the key must stay even for a group without members;
// layer_tree_from_json therefore leaves an empty array behind when it takes the members out.
constexpr auto kGroup = base::struct_variant<G>(
    "ContentM::Group", field<&G::children, base::ListCodec<LayerMCodec>>("children"),
    field<&G::expanded, BoolCodec>("expanded"), field<&G::artboard, OptCodec<ArtboardCodec>>("artboard", D));

constexpr auto kAdjustment = base::struct_variant<AdjustmentContentM>(
    "ContentM::Adjustment", field<&AdjustmentContentM::adjustment, AdjustmentCodec>("adjustment"));

constexpr auto kFill =
    base::struct_variant<FillContentM>("ContentM::Fill", field<&FillContentM::fill, FillCodec>("fill"));

using S = ShapeContentM;
constexpr auto kShape = base::struct_variant<S>(
    "ContentM::Shape", field<&S::fill, OptCodec<FillCodec>>("fill", O),
    field<&S::cache, OptCodec<SurfaceMCodec>>("cache", O), field<&S::psd_raw, OptCodec<StringCodec>>("psd_raw", O),
    field<&S::path, PathCodec>("path", D), field<&S::stroke, OptCodec<ShapeStrokeCodec>>("stroke", D),
    field<&S::live, OptCodec<LiveShapeCodec>>("live", D));

struct ContentSpec {
  static constexpr std::string_view kName = "ContentM";
  // Bound by reference to the model's list, so the tags follow it. Name, variant alternative and
  // codec are matched by position: a kind added or moved in one of the three must be added or
  // moved in the others.
  static constexpr const auto& kNames = doc::kLayerKindNames;
};
using ContentUnion =
    base::InternalUnionCodec<ContentM, ContentSpec, RasterContentMCodec, GroupContentMCodec, AdjustmentContentMCodec,
                             FillContentMCodec, TextContentMCodec, ShapeContentMCodec, SmartContentMCodec>;

bool no_excluded_channels(const LayerM& l) { return l.excluded_channels == 0; }
// A list with neutral entries only is dropped on writing and comes back empty, which BlendIfCodec
// counts as equal.
bool neutral_blend_if(const LayerM& l) { return doc::blend_if_is_default(l.blend_if); }

using L = LayerM;
constexpr auto kLayerM = base::record<L>(
    "LayerM", field<&L::id, base::U64Codec>("id"), field<&L::name, StringCodec>("name"),
    field<&L::visible, BoolCodec>("visible"), field<&L::locks, LocksCodec>("locks"),
    field<&L::blend, BlendModeCodec>("blend"), field<&L::opacity, F32Codec>("opacity"),
    field<&L::fill_opacity, F32Codec>("fill_opacity"), field<&L::clipped, BoolCodec>("clipped"),
    field<&L::mask, OptCodec<MaskMCodec>>("mask", O),
    // Defaulted, not optional: an array form that ends before it still lacks `effects`, so an array of
    // 9 elements is reported as 10 long.
    field<&L::vector_mask, OptCodec<VectorMaskCodec>>("vector_mask", D),
    field<&L::effects, EffectsMCodec>("effects"), field<&L::label, LabelColorCodec>("label"),
    field<&L::content, ContentMCodec>("content"),
    field<&L::psd_blocks, base::ListCodec<PsdBlockMCodec>>("psd_blocks"),
    field<&L::psd_id, OptCodec<base::U32Codec>>("psd_id", O),
    field<&L::fill_cache, OptCodec<FillCacheMCodec>>("fill_cache", O),
    field<&L::link_group, OptCodec<base::U64Codec>>("link_group", D),
    field<&L::excluded_channels, base::U32Codec>("excluded_channels", D, no_excluded_channels),
    field<&L::blend_if, BlendIfCodec>("blend_if", D, neutral_blend_if),
    field<&L::video, OptCodec<VideoDataMCodec>>("video", D));

}  // namespace

QV_JSON_VARIANT_CODEC_FROM_TABLE(RasterContentMCodec, kRaster)
QV_JSON_VARIANT_CODEC_FROM_TABLE(GroupContentMCodec, kGroup)
QV_JSON_VARIANT_CODEC_FROM_TABLE(AdjustmentContentMCodec, kAdjustment)
QV_JSON_VARIANT_CODEC_FROM_TABLE(FillContentMCodec, kFill)
QV_JSON_VARIANT_CODEC_FROM_TABLE(ShapeContentMCodec, kShape)
QV_JSON_CODEC_VIA(ContentMCodec, ContentUnion)
QV_JSON_RECORD_CODEC_FROM_TABLE(LayerMCodec, kLayerM)

void write_layer_list(base::PrettyJsonWriter& w, std::string_view key, const std::vector<LayerM>& layers) {
  w.key(key);
  base::ListCodec<LayerMCodec>::write(w, layers);
}

base::JsonResult<std::vector<LayerM>> layer_tree_from_json(nlohmann::json& layers) {
  if (!layers.is_array()) return base::unexpected(base::invalid_type(layers, "a sequence"));
  std::vector<LayerM> out;
  out.reserve(layers.size());  // bounded by the parsed text
  for (nlohmann::json& layer : layers) {
    // Stays an empty array when no members are found; the recursive call then returns an empty
    // list at once, which ends the descent.
    nlohmann::json children = nlohmann::json::array();
    if (layer.is_object()) {
      const auto content = layer.find("content");
      if (content != layer.end() && content->is_object()) {
        const auto kids = content->find("children");
        // A swap moves the members without copying and leaves [] in their place. A children value
        // that is not an array stays where it is, for LayerMCodec to judge.
        if (kids != content->end() && kids->is_array()) std::swap(children, *kids);
      }
    }
    // Members are read before their layer: for a group A holding B and a group C that holds D, the
    // order is B, D, C, A. An error in a member is thus returned before its group is read.
    auto members = layer_tree_from_json(children);
    if (!members) return base::unexpected(std::move(members.error()));
    auto read = LayerMCodec::read(base::tree_value(layer));
    if (!read) return base::unexpected(std::move(read.error()));
    if (auto* group = std::get_if<GroupContentM>(&read->content.value)) group->children = std::move(*members);
    out.push_back(std::move(*read));
  }
  return out;
}

}  // namespace qv::format
