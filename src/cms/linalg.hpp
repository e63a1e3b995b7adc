// 3x3 determinant and Cramer's-rule solve, shared by the primaries-to-matrix builder and the ink search.
// Always inlined: the ink search calls them millions of times, and an out-of-line copy may come from any
// file that includes this one, built with other options (the fuzz flavour instruments all but the ink
// search, which made a shared copy cost a minute there).
#pragma once

#include <array>
#include <cmath>
#include <optional>

namespace qv::cms {

using Mat3 = std::array<std::array<double, 3>, 3>;

[[gnu::always_inline]] inline double det3(const Mat3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Solves m·x = b; nothing when the determinant is not finite or below 1e-12 in magnitude.
[[gnu::always_inline]] inline std::optional<std::array<double, 3>> solve3(const Mat3& m, const std::array<double, 3>& b) {
  const double d = det3(m);
  if (!std::isfinite(d) || std::abs(d) < 1e-12) return std::nullopt;
  std::array<double, 3> x;
  for (int col = 0; col < 3; ++col) {
    Mat3 t = m;
    for (int r = 0; r < 3; ++r) t[r][col] = b[r];
    x[col] = det3(t) / d;
  }
  return x;
}

}  // namespace qv::cms
