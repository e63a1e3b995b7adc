// Perspective warp's planes as the user lays them out: each a quad where the plane lies in the layout
// and the quad its corners are dragged to, corners clockwise from the top left (the unit square's
// (0, 0), (1, 0), (1, 1), (0, 1)).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "geom/geom.hpp"
#include "geom/project_quad.hpp"

namespace qv::algo {

struct PlaneQuad {
  std::array<geom::Point, 4> src{};
  std::array<geom::Point, 4> dst{};
  friend bool operator==(const PlaneQuad&, const PlaneQuad&) = default;
};

// Layout corners that coincide (within 0.5 pixel on each axis) as (plane, corner) pairs; the first
// member founded the cluster.
using CornerCluster = std::vector<std::pair<size_t, size_t>>;

struct PerspectivePlane {
  std::array<std::optional<size_t>, 4> neighbours;  // per edge (top, right, bottom, left): the plane sharing it
  geom::Matrix3 unit_to_src{};
  geom::Matrix3 src_to_unit{};
  geom::Matrix3 unit_to_dst{};
  std::array<geom::Point, 4> src_corners{};
};

struct PerspectivePlanes {
  std::vector<PerspectivePlane> planes;
};

// Which automatic adjustment moves the destination corners: near-horizontal edges level, near-vertical
// edges upright, or both.
enum class StraightenMode : uint8_t { Level, Straighten, Both };

std::vector<CornerCluster> cluster_shared_corners(std::span<const PlaneQuad> quads);
// Every cluster of two or more corners takes the members' mean layout and mean destination position.
void join_shared_corners(std::span<PlaneQuad> quads);

// The prepared mappings of the joined planes; none for an empty list or a plane whose corners do not
// form a proper quad.
std::optional<PerspectivePlanes> build_perspective_warp(std::span<const PlaneQuad> quads);

// Where a layout point goes: through the first plane that holds it (else the nearest, extrapolated),
// blended towards the neighbours' mappings near shared edges so the warp has no seam. A non-finite
// mapping gives the point back.
geom::Point perspective_warp_point(const PerspectivePlanes& planes, double x, double y);

// Joins the shared corners, then levels (dx >= dy) or uprights (dx < dy) each edge's destination
// corners in plane and edge order, later edges seeing earlier changes.
void straighten_perspective_planes(std::span<PlaneQuad> quads, StraightenMode mode);

}  // namespace qv::algo
