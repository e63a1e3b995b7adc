// The Perspective Warp session: the planes laid over the layer (Layout) and dragged into place (Warp),
// the preview grid the canvas draws the layer on, and the pointer drag in progress. Nothing here
// touches the document; the commit runs the opening command with the planes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "algo/perspective_planes.hpp"
#include "doc/document.hpp"
#include "geom/geom.hpp"
#include "ui/state/session_records.hpp"

namespace qv::ui {

// Sets each named corner to `p`: the target corner in Warp mode, source and target alike in Layout
// mode (so the two quads stay equal there). Pairs naming no plane or a corner above 3 are passed over.
void move_plane_corners(PerspectiveWarpSession& session, std::span<const PlaneCorner> corners, geom::Point p);

// The first source corner, in plane order and then corner order, within `tolerance` of `p` and not
// listed in `skip` (the first, not the nearest); `p` itself when there is none.
geom::Point snap_to_plane_corner(std::span<const algo::PlaneQuad> planes, geom::Point p, double tolerance,
                                 std::span<const PlaneCorner> skip);

// {"layer", "mode": "warp" or "layout", "planes"}.
nlohmann::json perspective_session_json(const PerspectiveWarpSession& session);

}  // namespace qv::ui
