// Bicubic Bézier meshes: fitting, evaluation, the column edits (split, merge, transpose), the search for
// the parameters of a point, and the validity rule for meshes that come from outside.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/fault.hpp"
#include "geom/warp.hpp"
#include "geom/warp_mesh_p.hpp"
#include "geom/warp_split.hpp"

namespace qv::geom {

namespace {

// Control points per row and number of control rows, after checking the shape the indexing relies on.
struct MeshShape {
  size_t width, height;
};

MeshShape checked_shape(const BezierMesh& mesh) {
  QV_ASSERT(mesh.us.size() >= 2 && mesh.vs.size() >= 2, "warp mesh needs two knots each way");
  // n knots bound n - 1 patches of three steps each plus one closing point, so 3 knots give 7
  // control points. The product is checked for overflow so that huge knot lists cannot wrap round
  // to a count that happens to match.
  const MeshShape shape{3 * mesh.us.size() - 2, 3 * mesh.vs.size() - 2};
  const auto count = base::checked_mul(shape.width, shape.height);
  QV_ASSERT(count && *count == mesh.points.size(), "warp mesh point count mismatch");
  return shape;
}

double clamp01(double t) {
  return std::clamp(t, 0.0, 1.0);
}

// Knot span holding t: the first k in 1..n-2 with t <= knots[k] gives span k - 1, else the last span.
// So a value on an interior knot belongs to the span before it. The knots are ascending, which allows
// a binary search; NaN falls through to the last span.
size_t span_of(const std::vector<double>& knots, double t) {
  // Index of the last span, one less than the number of spans. With knots 0, 0.5, 1 it is 1: t =
  // 0.5 passes the test below and the search gives span 0, while t = 0.6 goes straight to span 1.
  const size_t last = knots.size() - 2;
  if (last == 0 || !(t <= knots[last])) return last;
  const auto it = std::lower_bound(knots.begin() + 1, knots.begin() + static_cast<ptrdiff_t>(last) + 1, t);
  return static_cast<size_t>(it - knots.begin()) - 1;
}

double local_param(const std::vector<double>& knots, size_t span, double t) {
  const double width = knots[span + 1] - knots[span];
  // A span without width puts t at its start instead of dividing by zero.
  return width > 0 ? (t - knots[span]) / width : 0.0;
}

// The four cubic weights, which add up to 1. At t = 0 only the first is non-zero and at t = 1 only
// the last, so a patch passes through its corner control points.
std::array<double, 4> bernstein(double t) {
  const double s = 1 - t;
  return {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
}

Point lerp(Point a, Point b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

}  // namespace

BezierMesh fit_bezier_mesh(const std::vector<double>& us, const std::vector<double>& vs,
                           const std::function<Point(double u, double v)>& f) {
  QV_ASSERT(us.size() >= 2 && vs.size() >= 2, "warp mesh needs two knots each way");
  const auto count = base::checked_mul(3 * us.size() - 2, 3 * vs.size() - 2);
  QV_ASSERT(count.has_value(), "warp mesh too large");
  // The points are allocated in full first, because the callback below stores each one by index.
  BezierMesh mesh{us, vs, std::vector<Point>(*count)};
  detail::for_each_fitted_point(us, vs, mesh.points.size(), f, [&](size_t index, Point p) {
    mesh.points[index] = p;
    return true;
  });
  return mesh;
}

// Finds the patch holding (u, v), turns both into positions within that patch, and sums its 16
// control points, each weighted by the product of its column and row weight.
Point eval_bezier_mesh(const BezierMesh& mesh, double u, double v) {
  const MeshShape shape = checked_shape(mesh);
  u = clamp01(u);
  v = clamp01(v);
  const size_t i = span_of(mesh.us, u), j = span_of(mesh.vs, v);
  const auto bu = bernstein(local_param(mesh.us, i, u));
  const auto bv = bernstein(local_param(mesh.vs, j, v));
  double x = 0, y = 0;
  for (size_t c = 0; c < 4; ++c) {
    const Point* row = &mesh.points[(3 * j + c) * shape.width + 3 * i];
    for (size_t a = 0; a < 4; ++a) {
      const double w = bu[a] * bv[c];
      x += w * row[a].x;
      y += w * row[a].y;
    }
  }
  return {x, y};
}

// Applies de Casteljau's construction to every control row at the same t, which replaces the patch
// column's four points by seven that trace the same curve.
bool split_mesh_column(BezierMesh& mesh, double u) {
  const MeshShape shape = checked_shape(mesh);
  // A NaN would otherwise slip past both range tests below and land in the knot list.
  if (std::isnan(u)) return false;
  u = clamp01(u);
  const size_t col = span_of(mesh.us, u);
  const double t = local_param(mesh.us, col, u);
  // Refuses a cut that would leave a sliver of a column, including one on an existing knot, where
  // t is 0 or 1.
  if (t < 0.01 || t > 0.99) return false;

  const size_t new_width = shape.width + 3;
  std::vector<Point> points;
  points.reserve(new_width * shape.height);
  for (size_t r = 0; r < shape.height; ++r) {
    const Point* row = &mesh.points[r * shape.width];
    const size_t at = 3 * col;
    points.insert(points.end(), row, row + at);
    const Point p0 = row[at], p1 = row[at + 1], p2 = row[at + 2], p3 = row[at + 3];
    const Point p01 = lerp(p0, p1, t), p12 = lerp(p1, p2, t), p23 = lerp(p2, p3, t);
    const Point p012 = lerp(p01, p12, t), p123 = lerp(p12, p23, t);
    const Point p0123 = lerp(p012, p123, t);
    // p0123 lies on the curve at t and becomes the edge shared by the two new columns. The first
    // four points form the left one, the last four the right one.
    for (const Point& p : {p0, p01, p012, p0123, p123, p23, p3}) points.push_back(p);
    points.insert(points.end(), row + at + 4, row + shape.width);
  }
  mesh.points = std::move(points);
  // Points and knots must change together, or the next shape check fails. Splitting knots 0, 1 at
  // 0.25 gives 0, 0.25, 1 while the rows grow from 4 to 7 points.
  mesh.us.insert(mesh.us.begin() + static_cast<ptrdiff_t>(col) + 1, u);
  return true;
}

// Undoes the de Casteljau step: with b as the left column's share of the joint width, a split
// would have made t1 = c·o + b·p1 and t2 = c·p2 + b·e, and these are solved for p1 and p2. The
// knots must ascend strictly, so that neither b nor c is zero.
bool remove_mesh_column(BezierMesh& mesh, size_t knot) {
  const MeshShape shape = checked_shape(mesh);
  const size_t k = knot;
  // The second half of the test also turns away an index beyond the knot list.
  if (k == 0 || k + 1 >= mesh.us.size()) return false;
  const double b = (mesh.us[k] - mesh.us[k - 1]) / (mesh.us[k + 1] - mesh.us[k - 1]);
  const double c = 1 - b;

  const size_t new_width = shape.width - 3;
  std::vector<Point> points;
  points.reserve(new_width * shape.height);
  for (size_t r = 0; r < shape.height; ++r) {
    const Point* row = &mesh.points[r * shape.width];
    const Point o = row[3 * (k - 1)], e = row[3 * (k + 1)];
    const Point t1 = row[3 * k - 2], t2 = row[3 * k + 2];
    points.insert(points.end(), row, row + 3 * (k - 1));
    points.push_back(o);
    // With o.x = 0, t1.x = 0.25 and b = 0.25 this restores an inner control point at x = 1.
    points.push_back({(t1.x - c * o.x) / b, (t1.y - c * o.y) / b});
    points.push_back({(t2.x - b * e.x) / c, (t2.y - b * e.y) / c});
    points.push_back(e);
    points.insert(points.end(), row + 3 * (k + 1) + 1, row + shape.width);
  }
  mesh.points = std::move(points);
  mesh.us.erase(mesh.us.begin() + static_cast<ptrdiff_t>(k));
  return true;
}

// Running it twice restores the mesh, which the row operations rely on.
void transpose_mesh(BezierMesh& mesh) {
  const MeshShape shape = checked_shape(mesh);
  std::vector<Point> points(mesh.points.size());
  // New control row a, column b is old row b, column a.
  for (size_t a = 0; a < shape.width; ++a)
    for (size_t b = 0; b < shape.height; ++b) points[a * shape.height + b] = mesh.points[b * shape.width + a];
  mesh.points = std::move(points);
  std::swap(mesh.us, mesh.vs);
}

MeshUV locate_in_mesh(const BezierMesh& mesh, Point target) {
  checked_shape(mesh);
  constexpr int kSteps = 48;
  // Stays in force if no grid distance is smaller than the starting value, as with a NaN target,
  // whose comparisons all fail.
  MeshUV best{0.5, 0.5};
  double best_dist = std::numeric_limits<double>::max();
  for (int iv = 0; iv <= kSteps; ++iv) {
    const double v = static_cast<double>(iv) / kSteps;
    for (int iu = 0; iu <= kSteps; ++iu) {
      const double u = static_cast<double>(iu) / kSteps;
      const Point p = eval_bezier_mesh(mesh, u, v);
      const double dx = target.x - p.x, dy = target.y - p.y;
      const double dist = dx * dx + dy * dy;
      // The strict comparison keeps the first of equally near grid points, scanning row by row
      // from the top.
      if (dist < best_dist) {
        best_dist = dist;
        best = {u, v};
      }
    }
  }

  // Refines from the best grid point, so that on a folded mesh the steps start near the closest
  // sheet. The derivatives are forward differences over this small distance.
  constexpr double kDelta = 1e-5;
  double u = best.u, v = best.v;
  for (int step = 0; step < 12; ++step) {
    const Point p = eval_bezier_mesh(mesh, u, v);
    const Point pu = eval_bezier_mesh(mesh, u + kDelta, v);
    const Point pv = eval_bezier_mesh(mesh, u, v + kDelta);
    const Point du{(pu.x - p.x) / kDelta, (pu.y - p.y) / kDelta};
    const Point dv{(pv.x - p.x) / kDelta, (pv.y - p.y) / kDelta};
    const double det = du.x * dv.y - dv.x * du.y;
    // The two derivatives are parallel or vanish, as on a collapsed patch, so the system has no
    // dependable solution and the current position is kept.
    if (std::abs(det) < 1e-12) break;
    const double rx = target.x - p.x, ry = target.y - p.y;
    // Cramer's rule for the step that would carry p onto the target if the mesh were flat around
    // it.
    const double step_u = (dv.y * rx - dv.x * ry) / det;
    const double step_v = (du.x * ry - du.y * rx) / det;
    // A target at infinity or NaN gives no usable step; keep the grid's answer rather than return NaN.
    if (!std::isfinite(step_u) || !std::isfinite(step_v)) break;
    u = clamp01(u + step_u);
    v = clamp01(v + step_v);
  }
  return {u, v};
}

bool is_valid_mesh(const BezierMesh& mesh) {
  const auto knots_ok = [](const std::vector<double>& knots) {
    if (knots.size() < 2 || knots.front() != 0.0 || knots.back() != 1.0) return false;
    for (size_t k = 1; k < knots.size(); ++k)
      if (!(knots[k] > knots[k - 1])) return false;
    return true;
  };
  // Must come before the count: at least two knots each way are needed for 3 * size - 2 not to
  // wrap below zero.
  if (!knots_ok(mesh.us) || !knots_ok(mesh.vs)) return false;
  const auto count = base::checked_mul(3 * mesh.us.size() - 2, 3 * mesh.vs.size() - 2);
  if (!count || *count != mesh.points.size()) return false;
  return std::ranges::all_of(mesh.points, [](Point p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

namespace {

// The middle of the first knot span whose right end reaches 0.5.
double middle_of_centre_span(const std::vector<double>& knots) {
  size_t i = 0;
  while (i + 2 < knots.size() && !(knots[i + 1] >= 0.5)) ++i;
  // Knots 0, 0.25, 0.75, 1 give 0.5. Knots 0, 0.5, 1 give 0.25, since the first span already
  // reaches the centre.
  return (knots[i] + knots[i + 1]) / 2;
}

// The interior knot nearest t (the lower index on a tie) and its distance; none without interior knots.
std::optional<std::pair<size_t, double>> nearest_interior_knot(const std::vector<double>& knots, double t) {
  std::optional<std::pair<size_t, double>> best;
  for (size_t k = 1; k + 1 < knots.size(); ++k) {
    const double d = std::abs(knots[k] - t);
    if (!best || d < best->second) best = std::pair{k, d};
  }
  return best;
}

// Turns rows into columns, splits there and turns back. The second transpose runs after a refused
// split too, so the mesh returns in its original orientation.
bool split_mesh_row(BezierMesh& mesh, double v) {
  transpose_mesh(mesh);
  const bool done = split_mesh_column(mesh, v);
  transpose_mesh(mesh);
  return done;
}

}  // namespace

// Edits a copy and returns it as a new custom warp; the input stays as it was. Without a point,
// the cut goes through the middle of the central patch. Nothing is returned when the edit was
// refused or there was no interior knot to remove.
std::optional<Warp> split_warp_mesh(const Warp& warp, std::optional<Point> at, SplitMode mode) {
  // An unsound mesh is turned away here, before the mesh operations would raise a fault over its
  // shape.
  if (warp.style == WarpStyle::Custom && warp.mesh && !is_valid_mesh(*warp.mesh)) return std::nullopt;
  // A custom mesh is copied with its own knots, while any other style is first fitted with a
  // single patch.
  BezierMesh mesh = warp_mesh_grid(warp, 1, 1);
  MeshUV uv{middle_of_centre_span(mesh.us), middle_of_centre_span(mesh.vs)};
  if (at) uv = locate_in_mesh(mesh, *at);
  bool done = false;
  switch (mode) {
    case SplitMode::Vertically: done = split_mesh_column(mesh, uv.u); break;
    case SplitMode::Horizontally: done = split_mesh_row(mesh, uv.v); break;
    case SplitMode::Crosswise: {
      const bool across = split_mesh_column(mesh, uv.u);
      // The row split stands on the left of the operator so that it runs even when the column
      // split succeeded. One success is enough.
      done = split_mesh_row(mesh, uv.v) || across;
      break;
    }
    case SplitMode::Remove: {
      const auto u = nearest_interior_knot(mesh.us, uv.u);
      const auto v = nearest_interior_knot(mesh.vs, uv.v);
      // Removes whichever grid line lies nearer in parameter distance, and the column on a tie:
      // 0.1 across against 0.2 down removes the column.
      if (u && (!v || u->second <= v->second)) {
        done = remove_mesh_column(mesh, u->first);
      } else if (v) {
        transpose_mesh(mesh);
        done = remove_mesh_column(mesh, v->first);
        transpose_mesh(mesh);
      }
      break;
    }
  }
  if (!done) return std::nullopt;
  // Bend and distortions stay at zero because the mesh already holds the shape. The bounds are
  // kept, since they translate document points into mesh parameters.
  Warp out;
  out.style = WarpStyle::Custom;
  out.bounds = warp.bounds;
  out.mesh = std::move(mesh);
  return out;
}

}  // namespace qv::geom
