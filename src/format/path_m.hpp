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

}  // namespace qv::format
