// The size of a placed layer's content as its kept placed-layer descriptor records it.
#pragma once

#include <optional>
#include <utility>

#include "psd/descriptor.hpp"

namespace qv::io {

// "Sz  " must be an object holding "Wdth" and "Hght" as numbers ("doub", "UntF" whatever its unit, or
// "long"), both greater than 0 (NaN is not); anything else gives nothing, and the size is taken from
// elsewhere.
std::optional<std::pair<double, double>> placed_content_size(const psd::Descriptor& placed);

}  // namespace qv::io
