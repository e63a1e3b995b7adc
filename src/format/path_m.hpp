// Vector paths in the manifest: the path with its subpaths and knots, the saved paths of the
// document, its clipping path setting and a layer's vector mask. Points are always written as
// objects {x, y}; every member is written, defaults included.
#pragma once

#include "base/json_codec.hpp"
#include "doc/document.hpp"
#include "vector/path.hpp"

namespace qv::format {

inline constexpr std::array<std::string_view, 2> kFillRuleNames{"NonZero", "EvenOdd"};
inline constexpr std::array<std::string_view, 5> kSubpathOpNames{"Combine", "Subtract", "Intersect", "Exclude",
                                                                 "Join"};

using FillRuleCodec = base::EnumCodec<vector::FillRule, kFillRuleNames>;
using SubpathOpCodec = base::EnumCodec<vector::SubpathOp, kSubpathOpNames>;

QV_JSON_CODEC(KnotCodec, vector::Knot);               // anchor, in_ctrl, out_ctrl; smooth (false)
QV_JSON_CODEC(SubpathCodec, vector::Subpath);         // closed, knots; op (Combine)
QV_JSON_CODEC(PathCodec, vector::Path);               // subpaths; fill_rule (NonZero), inverted (false)
QV_JSON_CODEC(NamedPathCodec, doc::NamedPath);        // name, path; psd_raw (null)
QV_JSON_CODEC(ClippingPathCodec, doc::ClippingPath);  // name, flatness
QV_JSON_CODEC(VectorMaskCodec, vector::VectorMask);   // path, enabled, linked, density, feather

// The path records on their own, for the preset and shape records that hold a path: each reads one
// value by the record rules and gives the record or the first error, never part of one. A point is
// {"x", "y"} or [x, y]; a knot may be written as its three points alone, then not smooth; the optional
// members (`fill_rule`, `inverted`, `op`, `smooth`) present as null are refused like any wrong type.
base::JsonResult<vector::Path> path_from_value(const nlohmann::json& value);
base::JsonResult<std::vector<vector::Subpath>> subpath_list_from_value(const nlohmann::json& value);
base::JsonResult<std::vector<vector::Knot>> knot_list_from_value(const nlohmann::json& value);
base::JsonResult<geom::Point> point_from_value(const nlohmann::json& value);
base::JsonResult<vector::FillRule> fill_rule_from_value(const nlohmann::json& value);
base::JsonResult<vector::SubpathOp> path_op_from_value(const nlohmann::json& value);

}  // namespace qv::format
