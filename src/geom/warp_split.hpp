// The split edits of a warp that the Split Warp commands make: a patch boundary added to the warp's mesh
// through a point, or the nearest one taken away.
#pragma once

#include <cstdint>
#include <optional>

#include "geom/warp.hpp"

namespace qv::geom {

// A new column and row boundary through one point, a row boundary (a horizontal line), a column
// boundary (a vertical line), or the removal of the nearest boundary.
enum class SplitMode : uint8_t { Crosswise, Horizontally, Vertically, Remove };

// The warp as a mesh (a preset sampled as one patch, style none and an empty custom warp as the flat
// patch over the bounds) with one boundary added or taken away: through the mesh parameters nearest
// `at` (document pixels), or without a point through the middle of the patch that reaches the mesh's
// centre. The result is a custom warp over the same bounds, bend and distortions 0, not vertical.
// Nothing when the split falls within 1 % of an existing boundary, there is no interior boundary to
// remove, or the warp's own mesh is not a sound one. A crosswise split is done when either half is.
std::optional<Warp> split_warp_mesh(const Warp& warp, std::optional<Point> at, SplitMode mode);

}  // namespace qv::geom
