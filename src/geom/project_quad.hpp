// Four points through a 3 x 3 projective matrix, as the transform commands report a matrix transform:
// the corners of the transformed rectangle and their images.
#pragma once

#include <array>

#include "geom/geom.hpp"

namespace qv::geom {

// Row-major m0..m8 applied to the column (x, y, 1). Each point is divided by its own
// w = m6 x + m7 y + m8 without a test, so a corner on the vanishing line comes back non-finite; the
// caller reports what the division gives.
std::array<geom::Point, 4> project_quad(const std::array<geom::Point, 4>& points, const std::array<double, 9>& m);

}  // namespace qv::geom
