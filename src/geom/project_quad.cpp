#include "geom/project_quad.hpp"

namespace qv::geom {

std::array<geom::Point, 4> project_quad(const std::array<geom::Point, 4>& points, const std::array<double, 9>& m) {
  std::array<geom::Point, 4> out{};
  for (size_t i = 0; i < 4; ++i) {
    const double x = points[i].x, y = points[i].y;
    const double w = m[6] * x + m[7] * y + m[8];
    out[i].x = (m[0] * x + m[1] * y + m[2]) / w;
    out[i].y = (m[3] * x + m[4] * y + m[5]) / w;
  }
  return out;
}

}  // namespace qv::geom
