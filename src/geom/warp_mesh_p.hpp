// Private to the warp sources: fitting Bézier patches through a mapping, one patch at a time, so that
// both the mesh builder and the identity test use the very same arithmetic.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/numeric.hpp"
#include "geom/geom.hpp"

namespace qv::geom::detail {

// Rows of the matrix that turns four samples at 0, 1/3, 2/3 and 1 into the control points of the cubic
// Bézier through them.
inline constexpr double kFit[4][4] = {
    {1, 0, 0, 0},
    {-5.0 / 6, 3, -1.5, 1.0 / 3},
    {1.0 / 3, -1.5, 3, -5.0 / 6},
    {0, 0, 0, 1},
};

using Patch = std::array<std::array<Point, 4>, 4>;  // [row c][column a]

// Control points of patch (i, j) whose surface passes through f at the 4 x 4 thirds of its knot spans.
template <typename F>
Patch fit_patch(const std::vector<double>& us, const std::vector<double>& vs, size_t i, size_t j, F& f) {
  Patch samples;
  for (int c = 0; c < 4; ++c) {
    const double v = vs[j] + c * (vs[j + 1] - vs[j]) / 3;
    for (int a = 0; a < 4; ++a) samples[c][a] = f(us[i] + a * (us[i + 1] - us[i]) / 3, v);
  }
  Patch rows{};  // kFit * samples
  for (int c = 0; c < 4; ++c)
    for (int n = 0; n < 4; ++n) {
      double x = 0, y = 0;
      for (int m = 0; m < 4; ++m) {
        x += kFit[c][m] * samples[m][n].x;
        y += kFit[c][m] * samples[m][n].y;
      }
      rows[c][n] = {x, y};
    }
  Patch out{};  // rows * kFit^T
  for (int c = 0; c < 4; ++c)
    for (int a = 0; a < 4; ++a) {
      double x = 0, y = 0;
      for (int n = 0; n < 4; ++n) {
        x += rows[c][n].x * kFit[a][n];
        y += rows[c][n].y * kFit[a][n];
      }
      out[c][a] = {x, y};
    }
  return out;
}

// Visits, in patch order, every control point of the mesh fitted through f on knots us and vs whose
// index is below `limit`, as visit(index, point), until visit returns false. A point on an edge shared
// by two patches gets the later patch's value, as a mesh built patch by patch would hold. Only patches
// with a point below `limit` are fitted, so the work is bounded by `limit` whatever the knot lists
// promise. With fewer than two knots either way there are no patches and nothing is visited.
template <typename F, typename V>
void for_each_fitted_point(const std::vector<double>& us, const std::vector<double>& vs, size_t limit, F&& f,
                           V&& visit) {
  if (us.size() < 2 || vs.size() < 2) return;
  const size_t cols = us.size() - 1, rows = vs.size() - 1;
  const uint64_t width = 3 * uint64_t{cols} + 1;
  // Index of control row r, column k, or nothing past 64 bits (then certainly beyond `limit`).
  const auto index_of = [&](uint64_t r, uint64_t k) -> std::optional<uint64_t> {
    const auto row_start = base::checked_mul(r, width);
    return row_start ? base::checked_add(*row_start, k) : std::nullopt;
  };
  for (size_t j = 0; j < rows; ++j) {
    const auto first_in_row = index_of(3 * uint64_t{j}, 0);
    if (!first_in_row || *first_in_row >= limit) return;
    for (size_t i = 0; i < cols; ++i) {
      if (*first_in_row + 3 * uint64_t{i} >= limit) break;
      const Patch patch = fit_patch(us, vs, i, j, f);
      for (int c = 0; c < 4; ++c) {
        if (c == 3 && j + 1 < rows) break;  // the patch below writes this row
        for (int a = 0; a < 4; ++a) {
          if (a == 3 && i + 1 < cols) break;  // the patch to the right writes this column
          const auto index = index_of(3 * uint64_t{j} + c, 3 * uint64_t{i} + a);
          if (!index || *index >= limit) continue;
          if (!visit(static_cast<size_t>(*index), patch[c][a])) return;
        }
      }
    }
  }
}

}  // namespace qv::geom::detail
