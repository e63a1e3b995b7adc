// Bounds, transforms, copies and segments of paths.
#include "vector/path.hpp"

#include <cmath>

namespace qv::vector {

namespace {

// min/max that ignore a NaN candidate (and replace a NaN running value by any number).
double min_ignoring_nan(double a, double b) {
  if (std::isnan(b)) return a;
  if (std::isnan(a)) return b;
  return b < a ? b : a;
}
double max_ignoring_nan(double a, double b) {
  if (std::isnan(b)) return a;
  if (std::isnan(a)) return b;
  return b > a ? b : a;
}

// The box must already hold a real point, as a default box would pull the origin into the result.
void widen(PathBox& box, Point p) {
  box.x0 = min_ignoring_nan(box.x0, p.x);
  box.x1 = max_ignoring_nan(box.x1, p.x);
  box.y0 = min_ignoring_nan(box.y0, p.y);
  box.y1 = max_ignoring_nan(box.y1, p.y);
}

}  // namespace

std::optional<PathBox> path_bounds(const Path& path) {
  std::optional<PathBox> box;
  for (const Subpath& sp : path.subpaths) {
    for (const Knot& k : sp.knots) {
      // Seeded from the first anchor, so one knot at (5, 7) with its handles there gives 5, 7, 5,
      // 7. A NaN seed gives way to the first number met on that axis and stays NaN if there is
      // none.
      if (!box) box = PathBox{k.anchor.x, k.anchor.y, k.anchor.x, k.anchor.y};
      widen(*box, k.anchor);
      widen(*box, k.in_ctrl);
      widen(*box, k.out_ctrl);
    }
  }
  return box;
}

Path transform_path(const Path& path, const Affine& m) {
  // Copied first and then mapped in place, so `closed`, `op` and `smooth` carry over untouched.
  Path out{clone_path_subpaths(path.subpaths), path.fill_rule, path.inverted};
  for (Subpath& sp : out.subpaths) {
    for (Knot& k : sp.knots) {
      k.anchor = m.apply(k.anchor);
      k.in_ctrl = m.apply(k.in_ctrl);
      k.out_ctrl = m.apply(k.out_ctrl);
    }
  }
  return out;
}

std::vector<Subpath> clone_path_subpaths(const std::vector<Subpath>& subpaths) { return subpaths; }

std::vector<CubicSegment> subpath_segments(const Subpath& subpath) {
  std::vector<CubicSegment> out;
  const size_t n = subpath.knots.size();
  if (n < 2) return out;
  // Three knots give two segments when open and three when closed; there the last pass has i = 3,
  // and i % n leads back to knot 0.
  const size_t count = subpath.closed ? n : n - 1;
  out.reserve(count);
  for (size_t i = 1; i <= count; ++i) {
    const Knot& a = subpath.knots[i - 1];
    const Knot& b = subpath.knots[i % n];
    out.push_back({a.anchor, a.out_ctrl, b.in_ctrl, b.anchor});
  }
  return out;
}

}  // namespace qv::vector
