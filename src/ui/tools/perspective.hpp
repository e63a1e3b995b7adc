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

namespace qv::ui {

// A corner of the planes: (plane index, corner index 0..3).
using PlaneCorner = std::pair<uint64_t, uint64_t>;

struct PerspectiveNoDrag {};
struct PerspectiveNewPlaneDrag {
  geom::Point start, current;
};
// Corners that move together, and the offset from the pointer to the corner grabbed.
struct PerspectiveCornerDrag {
  std::vector<PlaneCorner> corners;
  geom::Point offset;
};
using PerspectiveDrag = std::variant<PerspectiveNoDrag, PerspectiveNewPlaneDrag, PerspectiveCornerDrag>;

struct PerspectiveWarpSession {
  std::vector<algo::PlaneQuad> planes;  // a new plane's target starts equal to its source
  std::vector<geom::Point> grid;        // 41 × 41 preview points, row by row, once built
  // The warped result the canvas shows, and the key it caches that picture by.
  std::shared_ptr<const doc::Document> preview;
  uint64_t preview_key = 0;
  uint64_t layer = 0;
  geom::Rect bounds;  // the layer's content bounds, the area the preview covers
  bool warp = false;  // Warp mode; Layout otherwise
  std::string command;  // "edit.perspectiveWarp" or "layer.smartObjects.perspectiveWarp"
  uint64_t texture_number = 0;  // names the preview texture
  float opacity = 1;            // the layer's opacity times its fill opacity
  std::shared_ptr<const doc::Document> backdrop;  // the document with the layer hidden
  PerspectiveDrag drag;
};

// Sets each named corner to `p`: the target corner in Warp mode, source and target alike in Layout
// mode (so the two quads stay equal there). Pairs naming no plane or a corner above 3 are passed over.
void move_plane_corners(PerspectiveWarpSession& session, std::span<const PlaneCorner> corners, geom::Point p);

// The first source corner, in plane order and then corner order, within `tolerance` of `p` and not
// listed in `skip` (the first, not the nearest); `p` itself when there is none.
geom::Point snap_to_plane_corner(std::span<const algo::PlaneQuad> planes, geom::Point p, double tolerance,
                                 std::span<const PlaneCorner> skip);

// [{"src": [[x, y] × 4], "dst": [[x, y] × 4]}, ...] in plane and corner order; coordinates that are
// not finite are null.
nlohmann::json perspective_planes_to_json(std::span<const algo::PlaneQuad> planes);

// {"layer", "mode": "warp" or "layout", "planes"}.
nlohmann::json perspective_session_json(const PerspectiveWarpSession& session);

}  // namespace qv::ui
