/*
 * Describes path records from the inside out: knots sit in subpaths, subpaths in a path, and named
 * paths and vector masks each hold a whole path. The tables drive the codecs defined below them,
 * and the free functions apply those same codecs to a single JSON value that is already parsed. A
 * change to a table therefore alters both the manifest and the presets or shapes read through
 * these functions.
 */
#include "format/path_m.hpp"

#include "format/tables_p.hpp"
#include "format/values.hpp"

namespace qv::format {

namespace {

using namespace tables;

using vector::Knot;
// Only smooth may be missing, which is what lets a knot consist of its three points.
constexpr auto kKnot = base::record<Knot>(
    "Knot", field<&Knot::anchor, PointCodec>("anchor"), field<&Knot::in_ctrl, PointCodec>("in_ctrl"),
    field<&Knot::out_ctrl, PointCodec>("out_ctrl"), field<&Knot::smooth, BoolCodec>("smooth", D));

using vector::Subpath;
// An empty "knots" list meets this table; no least number of knots is set here.
constexpr auto kSubpath = base::record<Subpath>(
    "Subpath", field<&Subpath::closed, BoolCodec>("closed"),
    field<&Subpath::knots, base::ListCodec<KnotCodec>>("knots"), field<&Subpath::op, SubpathOpCodec>("op", D));

using vector::Path;
// {"subpaths": []} is a full path: it reads as NonZero and not inverted.
constexpr auto kPath = base::record<Path>(
    "Path", field<&Path::subpaths, base::ListCodec<SubpathCodec>>("subpaths"),
    field<&Path::fill_rule, FillRuleCodec>("fill_rule", D), field<&Path::inverted, BoolCodec>("inverted", D));

using doc::NamedPath;
// psd_raw may be missing or null, because its codec is optional as well as defaulted; the other
// defaulted members in these tables accept absence but not null.
constexpr auto kNamedPath = base::record<NamedPath>(
    "NamedPathM", field<&NamedPath::name, StringCodec>("name"), field<&NamedPath::path, PathCodec>("path"),
    field<&NamedPath::psd_raw, base::OptCodec<StringCodec>>("psd_raw", D));

using doc::ClippingPath;
constexpr auto kClippingPath =
    base::record<ClippingPath>("ClippingPath", field<&ClippingPath::name, StringCodec>("name"),
                               field<&ClippingPath::flatness, F32Codec>("flatness"));

using vector::VectorMask;
// No member is defaulted, so a mask without density or feather is refused.
constexpr auto kVectorMask = base::record<VectorMask>(
    "VectorMask", field<&VectorMask::path, PathCodec>("path"), field<&VectorMask::enabled, BoolCodec>("enabled"),
    field<&VectorMask::linked, BoolCodec>("linked"), field<&VectorMask::density, F32Codec>("density"),
    field<&VectorMask::feather, F32Codec>("feather"));

}  // namespace

QV_JSON_RECORD_CODEC_FROM_TABLE(KnotCodec, kKnot)
QV_JSON_RECORD_CODEC_FROM_TABLE(SubpathCodec, kSubpath)
QV_JSON_RECORD_CODEC_FROM_TABLE(PathCodec, kPath)
QV_JSON_RECORD_CODEC_FROM_TABLE(NamedPathCodec, kNamedPath)
QV_JSON_RECORD_CODEC_FROM_TABLE(ClippingPathCodec, kClippingPath)
QV_JSON_RECORD_CODEC_FROM_TABLE(VectorMaskCodec, kVectorMask)

base::JsonResult<vector::Path> path_from_value(const nlohmann::json& value) {
  return PathCodec::read(base::tree_value(value));
}
base::JsonResult<std::vector<vector::Subpath>> subpath_list_from_value(const nlohmann::json& value) {
  // Takes the bare array that would stand under "subpaths", not an object around it.
  return base::ListCodec<SubpathCodec>::read(base::tree_value(value));
}
base::JsonResult<std::vector<vector::Knot>> knot_list_from_value(const nlohmann::json& value) {
  return base::ListCodec<KnotCodec>::read(base::tree_value(value));
}
base::JsonResult<geom::Point> point_from_value(const nlohmann::json& value) {
  return PointCodec::read(base::tree_value(value));
}
base::JsonResult<vector::FillRule> fill_rule_from_value(const nlohmann::json& value) {
  // Absence cannot be expressed here: a caller whose member is missing keeps its own default
  // instead of passing null.
  return FillRuleCodec::read(base::tree_value(value));
}
base::JsonResult<vector::SubpathOp> path_op_from_value(const nlohmann::json& value) {
  return SubpathOpCodec::read(base::tree_value(value));
}

}  // namespace qv::format
