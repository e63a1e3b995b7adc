// The built-in creative looks: fixed colour formulas sampled into 33-point 3D lookup tables.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "cms/lut_file.hpp"

namespace qv::cms {

struct BuiltinLook {
  std::string_view id;     // what the colour-lookup adjustment names, compared with case
  std::string_view title;  // the table's title and the label shown to the user
};

// All looks, in the order they are listed to the user.
std::span<const BuiltinLook> builtin_looks();

// The look's table (size 33, values in 0..1), or nothing when `id` names no built-in look. "none" and
// the empty id are no look either; callers decide what they mean.
std::optional<Lut3d> builtin_look(std::string_view id);

}  // namespace qv::cms
