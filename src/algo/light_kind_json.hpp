// The kind of a lighting-effects light as JSON names it, and its one reader: the name, spelled in lower
// case exactly ("Spot" is no kind), or a one-key object naming it whose value is null.
#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "algo/filter_kernels.hpp"
#include "base/json_codec.hpp"

namespace qv::algo {

// In LightKind order.
inline constexpr std::array<std::string_view, 3> kLightKindNames{"spot", "point", "infinite"};

using LightKindCodec = base::EnumCodec<LightKind, kLightKindNames>;

base::JsonResult<LightKind> light_kind_from_value(const nlohmann::json& value);

}  // namespace qv::algo
