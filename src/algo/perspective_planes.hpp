// Perspective warp's planes as the user lays them out: each a quad where the plane lies in the layout
// and the quad its corners are dragged to, corners clockwise from the top left (the unit square's
// (0, 0), (1, 0), (1, 1), (0, 1)).
#pragma once

#include <array>

#include "geom/geom.hpp"

namespace qv::algo {

struct PlaneQuad {
  std::array<geom::Point, 4> src{};
  std::array<geom::Point, 4> dst{};
  friend bool operator==(const PlaneQuad&, const PlaneQuad&) = default;
};

}  // namespace qv::algo
