// The warp of a placed layer as its PSD "warp" descriptor: a preset envelope style with its bend and
// distortions, or a one-patch custom mesh of 16 control points. A mesh of more patches has no PSD form
// and is written as no warp, with a note.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geom/warp.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

// PSD enumeration values of the warp styles, in WarpStyle order.
extern const std::array<std::string_view, geom::kWarpStyleCount> kPsdWarpStyles;

// Class "warp". No warp, and a custom warp that cannot be written, give style none over (0, 0, width,
// height); the latter adds one note.
psd::Descriptor build_warp_descriptor(const std::optional<geom::Warp>& warp, double width, double height,
                                      std::vector<std::string>& notes);

}  // namespace qv::io
