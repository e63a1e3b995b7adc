// The wide-angle lens models, constraint curves, mesh solve and render.
#include "algo/wide_angle.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::algo {

namespace {

Direction normalised(const Direction& d) {
  // The lower bound on the length keeps a zero vector from dividing by zero; it comes back as zero
  // instead of NaN.
  const double n = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1e-300);
  return {d[0] / n, d[1] / n, d[2] / n};
}

// The rest grid over a rectangle.
struct Grid {
  // Origin and size of a cell. nx and ny count cells, so there is one more vertex than cells in
  // each direction.
  double x0 = 0, y0 = 0, cw = 1, ch = 1;
  size_t nx = 2, ny = 2;
  size_t vertex_count() const { return (nx + 1) * (ny + 1); }
  // Vertices are numbered row by row. With nx = 48, vertex 50 is column 1 of row 1 and rests at
  // (x0 + cw, y0 + ch).
  geom::Point rest(size_t k) const {
    return {x0 + static_cast<double>(k % (nx + 1)) * cw, y0 + static_cast<double>(k / (nx + 1)) * ch};
  }
};

// The four corner vertices of the cell holding a point, each with its bilinear weight; the weights
// add up to 1.
struct Weights {
  std::array<std::pair<size_t, double>, 4> w{};
};

Weights grid_point_weights(const Grid& g, const geom::Point& p) {
  double gx = (p.x - g.x0) / g.cw, gy = (p.y - g.y0) / g.ch;
  // Points outside the grid are pulled to its border. The 1e-9 keeps the right edge in the last
  // cell: with nx = 48 the floor gives 47, so the neighbours at base + 1 and base + nx + 2 still
  // exist. Non-finite values become 0 because converting them to an index would be undefined.
  gx = std::isfinite(gx) ? std::clamp(gx, 0.0, static_cast<double>(g.nx) - 1e-9) : 0.0;
  gy = std::isfinite(gy) ? std::clamp(gy, 0.0, static_cast<double>(g.ny) - 1e-9) : 0.0;
  const double i = std::floor(gx), j = std::floor(gy);
  const double fx = gx - i, fy = gy - j;
  const size_t base = static_cast<size_t>(i) + static_cast<size_t>(j) * (g.nx + 1);
  Weights out;
  out.w = {std::pair{base, (1 - fx) * (1 - fy)}, std::pair{base + 1, fx * (1 - fy)},
           std::pair{base + g.nx + 1, (1 - fx) * fy}, std::pair{base + g.nx + 2, fx * fy}};
  return out;
}

// Gives the place of a rest position in the solution vector X, where x and y of each vertex
// alternate. It uses the same weights as line_rows, so the normals measured after a solve refer to
// the very points the rows constrain.
geom::Point solution_point(const Grid& g, std::span<const double> X, const geom::Point& p) {
  const Weights w = grid_point_weights(g, p);
  geom::Point out{0, 0};
  for (const auto& [v, weight] : w.w) {
    out.x += X[2 * v] * weight;
    out.y += X[2 * v + 1] * weight;
  }
  return out;
}

Grid make_grid(const geom::Rect& rect) {
  Grid g;
  const double W = std::max<double>(static_cast<double>(int64_t{rect.x1} - rect.x0), 1.0);
  const double H = std::max<double>(static_cast<double>(int64_t{rect.y1} - rect.y0), 1.0);
  // The longer side gets 48 cells and the shorter one as many as keep the cells nearly square, but
  // at least 2. A 4800 x 3200 rectangle gives cells of 100 and a grid of 48 x 32.
  const double cell0 = std::max(W, H) / 48;
  g.nx = static_cast<size_t>(std::clamp(std::round(W / cell0), 2.0, 96.0));
  g.ny = static_cast<size_t>(std::clamp(std::round(H / cell0), 2.0, 96.0));
  g.x0 = rect.x0;
  g.y0 = rect.y0;
  // The cell size is taken again from the rounded count, so that the grid ends exactly on the
  // rectangle's far edges.
  g.cw = W / static_cast<double>(g.nx);
  g.ch = H / static_cast<double>(g.ny);
  return g;
}

// The rows flattened for the solver's inner loop: the same products in the same order as
// sparse_multiply and sparse_multiply_transposed, without a list per row or a new vector per product.
struct FlatRows {
  // Row i owns the entries from start[i] up to start[i + 1], so this list is one longer than the
  // number of rows: two rows of five entries give 0, 5, 10.
  std::vector<size_t> start{0};
  std::vector<size_t> col;
  std::vector<double> coef;
  explicit FlatRows(std::span<const SparseRow> rows) {
    for (const SparseRow& r : rows) {
      for (const auto& [c, v] : r.entries) {
        col.push_back(c);
        coef.push_back(v);
      }
      start.push_back(col.size());
    }
  }
  size_t rows() const { return start.size() - 1; }
  void multiply(std::span<const double> x, std::vector<double>& out) const {
    out.resize(rows());
    for (size_t i = 0; i < rows(); ++i) {
      double s = 0;
      for (size_t e = start[i]; e < start[i + 1]; ++e) s += coef[e] * x[col[e]];
      out[i] = s;
    }
  }
  void multiply_transposed(size_t n, std::span<const double> v, std::vector<double>& out) const {
    // The output is cleared first because entries add into it; a column that no row touches stays
    // 0.
    out.assign(n, 0.0);
    for (size_t i = 0; i < rows(); ++i)
      for (size_t e = start[i]; e < start[i + 1]; ++e) out[col[e]] += coef[e] * v[i];
  }
};

// AᵀA of rows that each couple only the vertices of one grid cell (the shape and anchor rows), kept as
// eighteen coefficients per unknown: the x and y of the 3 x 3 vertices around its vertex.
struct CellNormal {
  // n counts the unknowns, two per vertex.
  size_t nx = 0, ny = 0, n = 0;
  std::vector<double> w;
  CellNormal(size_t nx_, size_t ny_) : nx(nx_), ny(ny_), n(2 * (nx_ + 1) * (ny_ + 1)), w(n * 18) {}
  // Place of unknown j among the eighteen coefficients of unknown i. The y of the right-hand
  // neighbour has dx = 1 and dy = 0, which gives (1 * 3 + 2) * 2 + 1 = 11. The two vertices must
  // share a cell; a larger distance would fall outside the eighteen.
  size_t slot(size_t i, size_t j) const {
    const size_t vi = i / 2, vj = j / 2;
    const int64_t dx = int64_t(vj % (nx + 1)) - int64_t(vi % (nx + 1));
    const int64_t dy = int64_t(vj / (nx + 1)) - int64_t(vi / (nx + 1));
    return static_cast<size_t>(((dy + 1) * 3 + (dx + 1)) * 2) + j % 2;
  }
  // Adds the row's product with its own transpose. The right-hand side is not taken in here. Line
  // rows must not be passed, since they tie together samples that may lie many cells apart.
  void add_row(const SparseRow& row) {
    for (const auto& [ci, ai] : row.entries)
      for (const auto& [cj, aj] : row.entries) w[ci * 18 + slot(ci, cj)] += ai * aj;
  }
  // Walked by vertex rather than by unknown, so no division finds a vertex's place, and interior
  // vertices add their nine neighbours without edge tests. The terms and their order are those of
  // the edge case, which skips the neighbours outside the grid.
  void multiply(std::span<const double> x, std::vector<double>& out) const {
    // out is cleared before x is read, so the two must not be the same vector.
    out.assign(n, 0.0);
    const int64_t cols = int64_t(nx) + 1, rows = int64_t(ny) + 1;
    const double* const xs = x.data();
    for (int64_t vy = 0; vy < rows; ++vy)
      for (int64_t vx = 0; vx < cols; ++vx) {
        const bool inside = vy > 0 && vy + 1 < rows && vx > 0 && vx + 1 < cols;
        for (size_t comp = 0; comp < 2; ++comp) {
          const size_t i = 2 * size_t(vy * cols + vx) + comp;
          const double* const wi = w.data() + i * 18;
          double sum = 0;
          if (inside) {
            for (int64_t dy = -1; dy <= 1; ++dy)
              for (int64_t dx = -1; dx <= 1; ++dx) {
                const size_t base = static_cast<size_t>(((dy + 1) * 3 + (dx + 1)) * 2);
                const size_t v = static_cast<size_t>((vy + dy) * cols + vx + dx);
                sum += wi[base] * xs[2 * v] + wi[base + 1] * xs[2 * v + 1];
              }
          } else {
            for (int64_t dy = -1; dy <= 1; ++dy) {
              // Neighbours beyond the grid have to be skipped although their coefficients are 0:
              // their computed index would leave the vector or wrap around to a vertex of another
              // row.
              if (vy + dy < 0 || vy + dy >= rows) continue;
              for (int64_t dx = -1; dx <= 1; ++dx) {
                if (vx + dx < 0 || vx + dx >= cols) continue;
                const size_t base = static_cast<size_t>(((dy + 1) * 3 + (dx + 1)) * 2);
                const size_t v = static_cast<size_t>((vy + dy) * cols + vx + dx);
                sum += wi[base] * xs[2 * v] + wi[base + 1] * xs[2 * v + 1];
              }
            }
          }
          out[i] = sum;
        }
      }
  }
};

double squared_norm(std::span<const double> v) {
  double s = 0;
  for (double x : v) s += x * x;
  return s;
}

// A constraint the solve uses: its line rows' normal (fixed, or the stored one for a free line) and
// the last measured normal, which decides whether the solve moved.
struct UsedLine {
  // Position in both the constraint list and the curve list, which run in parallel even where a
  // constraint is not used.
  size_t index;
  ConstraintOrientation orientation;
  std::array<double, 2> normal;
  std::array<double, 2> stored;
};

// The two functions fix the layout of the unknowns: x of vertex v at 2v, y right after it.
size_t x_of(size_t v) { return 2 * v; }
size_t y_of(size_t v) { return 2 * v + 1; }

// The shape rows of every cell (both diagonals' triangles, every rotation) and one anchor row per
// coordinate: rows that do not change between outer passes.
std::vector<SparseRow> shape_and_anchor_rows(const Grid& g, std::span<const double> rest) {
  std::vector<SparseRow> fixed;
  for (size_t j = 0; j < g.ny; ++j)
    for (size_t i = 0; i < g.nx; ++i) {
      const size_t TL = j * (g.nx + 1) + i, TR = TL + 1, BL = TL + g.nx + 1, BR = BL + 1;
      // Taking both diagonals treats the two slanting directions alike. Four triangles, three
      // rotations and two rows each make 24 rows per cell.
      const std::array<std::array<size_t, 3>, 4> tris{{{TL, TR, BR}, {TL, BR, BL}, {TL, TR, BL}, {TR, BR, BL}}};
      for (const auto& t : tris)
        for (int r = 0; r < 3; ++r) {
          const size_t Q = t[r], I = t[(r + 1) % 3], J = t[(r + 2) % 3];
          const geom::Point vq = g.rest(Q), vi = g.rest(I), vj = g.rest(J);
          const double dx = vq.x - vi.x, dy = vq.y - vi.y, ex = vj.x - vi.x, ey = vj.y - vi.y;
          const double e2 = ex * ex + ey * ey;
          const double u = (dx * ex + dy * ey) / e2, w = (dy * ex - dx * ey) / e2;
          // The row is zero when Q keeps that place relative to the moved edge. Shifting, turning
          // or evenly scaling a triangle therefore costs nothing, while shearing or uneven
          // stretching does. The next row says the same for y.
          fixed.push_back({{{x_of(Q), 1}, {x_of(I), u - 1}, {x_of(J), -u}, {y_of(J), w}, {y_of(I), -w}}, 0});
          fixed.push_back({{{y_of(Q), 1}, {y_of(I), u - 1}, {y_of(J), -u}, {x_of(J), -w}, {x_of(I), w}}, 0});
        }
    }
  // A weak pull of each coordinate to its rest position. Without it the whole mesh could shift,
  // turn or scale at no cost and the system would have no unique solution. The factor 0.02 stands
  // on both sides, so it sets the strength and not the target.
  for (size_t c = 0; c < rest.size(); ++c) fixed.push_back({{{c, 0.02}}, 0.02 * rest[c]});
  return fixed;
}

// One row per sample after the first of every used constraint: the sample and the first on one line
// across the constraint's normal.
std::vector<SparseRow> line_rows(const Grid& g, const std::vector<std::vector<geom::Point>>& curves,
                                 std::span<const UsedLine> used) {
  std::vector<SparseRow> lines;
  for (const UsedLine& u : used) {
    const std::vector<geom::Point>& s = curves[u.index];
    // s[0] must exist; constraint_curves ensures it by passing on curves of at least three
    // samples.
    const Weights w0 = grid_point_weights(g, s[0]);
    for (size_t k = 1; k < s.size(); ++k) {
      const Weights wk = grid_point_weights(g, s[k]);
      SparseRow row;
      for (const auto& [v, weight] : wk.w) {
        // Together with the negative entries below, the row states that the normal times (sample k
        // minus sample 0) is 0; the normal (0, 1) thus asks for equal y along the curve. The
        // factor 10 makes lines outweigh the shape rows. A vertex may occur twice when both
        // samples share a cell, and the products simply add up.
        row.entries.push_back({x_of(v), 10 * u.normal[0] * weight});
        row.entries.push_back({y_of(v), 10 * u.normal[1] * weight});
      }
      for (const auto& [v, weight] : w0.w) {
        row.entries.push_back({x_of(v), -10 * u.normal[0] * weight});
        row.entries.push_back({y_of(v), -10 * u.normal[1] * weight});
      }
      lines.push_back(std::move(row));
    }
  }
  return lines;
}

std::vector<double> rest_coordinates(const Grid& g) {
  std::vector<double> X(2 * g.vertex_count());
  for (size_t k = 0; k < g.vertex_count(); ++k) {
    const geom::Point p = g.rest(k);
    X[2 * k] = p.x;
    X[2 * k + 1] = p.y;
  }
  return X;
}

// The constraints' curves, and those the solve uses (at least three samples) with their starting normal.
std::vector<UsedLine> constraint_curves(const WideAngle& settings, const WideAngleCamera& camera,
                                        std::vector<std::vector<geom::Point>>& curves) {
  std::vector<UsedLine> used;
  for (size_t i = 0; i < settings.constraints.size(); ++i) {
    const Constraint& c = settings.constraints[i];
    // The curve is stored before the length test, so that curves[i] belongs to constraint i even
    // when the solve skips it.
    curves.push_back(sample_constraint_curve(camera, c.a, c.b, 24));
    if (curves.back().size() < 3) continue;
    // A vertical line wants equal x, hence the normal (1, 0). Other orientations start with (0,
    // 1), so a free line is held level in the first pass and takes its measured normal after it.
    const std::array<double, 2> normal =
        c.orientation == ConstraintOrientation::Vertical ? std::array<double, 2>{1, 0} : std::array<double, 2>{0, 1};
    used.push_back({i, c.orientation, normal, normal});
  }
  return used;
}

}  // namespace

WideAngleCamera wide_angle_camera(const WideAngle& s, const geom::Rect& rect) {
  WideAngleCamera c;
  c.width = std::max<double>(static_cast<double>(int64_t{rect.x1} - rect.x0), 1.0);
  c.height = std::max<double>(static_cast<double>(int64_t{rect.y1} - rect.y0), 1.0);
  // The focal length as its 35 mm equivalent; a focal length of zero or less counts as unknown.
  double f35 = std::max(s.cropFactor, 0.1) * s.focalLength;
  const bool known = f35 > 0;
  if (s.model == WideAngleModel::Auto) {
    // A picture twice as wide as high is taken as a full sphere, whatever the focal length.
    // Otherwise a short equivalent means fisheye: a crop factor of 1.5 with a focal length of 10
    // gives 15, which is below 17.
    if (std::fabs(c.width / c.height - 2) < 0.01)
      c.model = WideAngleModel::FullSpherical;
    else if (f35 > 0 && f35 < 17)
      c.model = WideAngleModel::Fisheye;
    else
      c.model = WideAngleModel::Perspective;
    if (!known) f35 = 24;
  } else {
    c.model = s.model;
    if (!known) f35 = s.model == WideAngleModel::Fisheye ? 12 : 24;
  }
  // Converts to pixels by laying the 36 mm frame width along the longer side: 6000 x 4000 pixels
  // at 24 give a focal length of 4000 pixels.
  c.focal = std::max(c.width, c.height) * f35 / 36;
  // The edges are added in 64 bits, since two large int32 values could overflow.
  c.centre = {static_cast<double>(int64_t{rect.x0} + rect.x1) / 2, static_cast<double>(int64_t{rect.y0} + rect.y1) / 2};
  return c;
}

Direction unproject_point(const WideAngleCamera& c, const geom::Point& p) {
  const double dx = p.x - c.centre.x, dy = p.y - c.centre.y;
  switch (c.model) {
    case WideAngleModel::Fisheye: {
      const double r = std::hypot(dx, dy);
      // At the centre there is no direction to divide by r for, so the optical axis is returned.
      if (r < 1e-12) return {0, 0, 1};
      // The angle from the axis grows in proportion to the distance from the centre: a distance
      // equal to the focal length is one radian.
      const double t = r / c.focal;
      return normalised({dx / r * std::sin(t), dy / r * std::sin(t), std::cos(t)});
    }
    case WideAngleModel::FullSpherical: {
      // The width spans the full circle and the height half of it. A point a quarter of the width
      // right of the centre has lambda = pi / 2 and looks along (1, 0, 0).
      const double lambda = 2 * std::numbers::pi * dx / c.width, phi = std::numbers::pi * dy / c.height;
      return normalised({std::sin(lambda) * std::cos(phi), std::sin(phi), std::cos(lambda) * std::cos(phi)});
    }
    default: return normalised({dx, dy, c.focal});
  }
}

// The reverse of unproject_point for the same camera. d must have unit length, because its
// components go straight into acos and asin.
std::optional<geom::Point> project_direction(const WideAngleCamera& c, const Direction& d) {
  switch (c.model) {
    case WideAngleModel::Fisheye: {
      // Rounding can push a unit component slightly past 1, where acos would give NaN; the clamp
      // prevents that.
      const double theta = std::acos(std::clamp(d[2], -1.0, 1.0)), r = std::hypot(d[0], d[1]);
      if (r < 1e-12) return c.centre;
      return geom::Point{c.centre.x + d[0] * c.focal * theta / r, c.centre.y + d[1] * c.focal * theta / r};
    }
    case WideAngleModel::FullSpherical: {
      const double lambda = std::atan2(d[0], d[2]), phi = std::asin(std::clamp(d[1], -1.0, 1.0));
      return geom::Point{c.centre.x + c.width * lambda / (2 * std::numbers::pi), c.centre.y + c.height * phi / std::numbers::pi};
    }
    default:
      // The flat image plane shows just what lies in front of the camera, so directions at or
      // behind its side have no image. The negated form refuses NaN as well.
      if (!(d[2] > 1e-6)) return std::nullopt;
      return geom::Point{c.centre.x + c.focal * d[0] / d[2], c.centre.y + c.focal * d[1] / d[2]};
  }
}

// Walks the great arc between the two viewing directions and projects each step back into the
// picture. A straight line in the scene lies in one plane with the camera, so this arc is its bent
// image under the lens model.
std::vector<geom::Point> sample_constraint_curve(const WideAngleCamera& c, const geom::Point& a, const geom::Point& b,
                                                 size_t segments) {
  const Direction e = unproject_point(c, a), g = unproject_point(c, b);
  const double omega = std::acos(std::clamp(e[0] * g[0] + e[1] * g[1] + e[2] * g[2], -1.0, 1.0));
  std::vector<geom::Point> out;
  const size_t n = std::max<size_t>(segments, 1);
  for (size_t i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    Direction d = e;
    // For coinciding end points the division by sin(omega) would fail, so all samples stay at the
    // first direction.
    if (!(omega < 1e-9)) {
      const double sa = std::sin((1 - t) * omega), sb = std::sin(t * omega), so = std::sin(omega);
      d = normalised({(sa * e[0] + sb * g[0]) / so, (sa * e[1] + sb * g[1]) / so, (sa * e[2] + sb * g[2]) / so});
    }
    // A direction without an image is left out, so the result may be shorter than n + 1 points.
    if (auto p = project_direction(c, d)) out.push_back(*p);
  }
  return out;
}

std::vector<double> sparse_multiply(std::span<const SparseRow> rows, std::span<const double> x) {
  std::vector<double> out(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    double s = 0;
    for (const auto& [col, coef] : rows[i].entries) s += coef * x[col];
    out[i] = s;
  }
  return out;
}

std::vector<double> sparse_multiply_transposed(size_t n, std::span<const SparseRow> rows, std::span<const double> v) {
  std::vector<double> out(n);
  // With lists of different length, the surplus rows or values are ignored.
  const size_t m = std::min(rows.size(), v.size());
  for (size_t i = 0; i < m; ++i)
    for (const auto& [col, coef] : rows[i].entries) out[col] += coef * v[i];
  return out;
}

WideAngleMesh solve_wide_angle_mesh(const WideAngle& settings, const geom::Rect& rect) {
  const WideAngleCamera camera = wide_angle_camera(settings, rect);
  const Grid g = make_grid(rect);
  const size_t nv = g.vertex_count(), n = 2 * nv;
  // X starts at the rest grid and is refined in place by each pass; the copy below keeps the
  // anchors' targets unchanged.
  std::vector<double> X = rest_coordinates(g);
  const std::vector<double> rest = X;

  WideAngleMesh mesh;
  mesh.columns = g.nx;
  mesh.rows = g.ny;
  std::vector<UsedLine> used = constraint_curves(settings, camera, mesh.curves);

  // Without a usable constraint the solve is skipped and X remains the rest grid.
  if (!used.empty()) {
    // The shape and anchor rows do not change between outer iterations; the line rows follow the normals.
    const std::vector<SparseRow> fixed = shape_and_anchor_rows(g, rest);
    // The fixed rows enter the normal equations once, as their cell stencil and right-hand side; the
    // line rows, rebuilt as the normals move, are applied as A_L^T A_L through their own products.
    CellNormal N(g.nx, g.ny);
    for (const SparseRow& row : fixed) N.add_row(row);
    const FlatRows fixed_flat(fixed);
    std::vector<double> fixed_rhs(fixed.size());
    for (size_t i = 0; i < fixed.size(); ++i) fixed_rhs[i] = fixed[i].rhs;
    std::vector<double> c;
    // This right-hand side serves all passes, because the line rows contribute zero to it.
    fixed_flat.multiply_transposed(n, fixed_rhs, c);

    // The line rows depend on the normals and the normals of free lines on the solution, so
    // solving and measuring alternate, at most four times.
    for (int outer = 0; outer < 4; ++outer) {
      const std::vector<SparseRow> lines = line_rows(g, mesh.curves, used);
      const FlatRows L(lines);
      std::vector<double> t, lt, ltt;
      // t = (AᵀA)·x, the fixed rows' stencil plus the line rows' products.
      auto normal_times = [&](std::span<const double> x) {
        // The result lands in the shared vector t, and each further call overwrites it; it has to
        // be used before the next product is formed.
        N.multiply(x, t);
        L.multiply(x, lt);
        L.multiply_transposed(n, lt, ltt);
        for (size_t i = 0; i < n; ++i) t[i] += ltt[i];
      };
      // Conjugate gradients on the normal equations AᵀA·X = Aᵀb (the line rows' right-hand side is 0),
      // from the current solution.
      normal_times(X);
      std::vector<double> s(n);
      for (size_t i = 0; i < n; ++i) s[i] = c[i] - t[i];
      std::vector<double> p = s;
      double gamma = squared_norm(s);
      // gamma is a squared length, so the factor 1e-20 asks for a residual 1e-10 times the
      // starting one. The inner bound keeps the tolerance above zero when the start is already
      // exact.
      const double tolerance = 1e-20 * std::max(gamma, 1e-30);
      for (int it = 0; it < 400 + 200 * outer && gamma > tolerance; ++it) {
        normal_times(p);
        double delta = 0;
        for (size_t i = 0; i < n; ++i) delta += p[i] * t[i];
        // Stops before X is touched when the direction has practically no curvature, which would
        // make the step below divide by almost zero.
        if (delta <= 1e-300) break;
        const double alpha = gamma / delta;
        for (size_t i = 0; i < n; ++i) {
          X[i] += alpha * p[i];
          s[i] -= alpha * t[i];
        }
        const double next = squared_norm(s);
        // The new direction needs the ratio of the new to the old gamma, so gamma may be replaced
        // only after this loop.
        for (size_t i = 0; i < n; ++i) p[i] = s[i] + (next / gamma) * p[i];
        gamma = next;
      }
      bool any_free = false, changed = false;
      for (UsedLine& u : used) {
        const std::vector<geom::Point>& s0 = mesh.curves[u.index];
        const geom::Point P0 = solution_point(g, X, s0.front()), P1 = solution_point(g, X, s0.back());
        const double dx = P1.x - P0.x, dy = P1.y - P0.y, len = std::max(std::hypot(dx, dy), 1e-9);
        // The unit normal is the chord between the curve's ends turned by a quarter: a chord of
        // (100, 0) gives (0, 1). The bound on len avoids a division by zero when the ends
        // coincide.
        const std::array<double, 2> fresh{-dy / len, dx / len};
        if (std::fabs(fresh[0] - u.stored[0]) + std::fabs(fresh[1] - u.stored[1]) > 0.001) changed = true;
        u.stored = fresh;
        if (u.orientation == ConstraintOrientation::Free) {
          u.normal = fresh;
          any_free = true;
        }
      }
      // With fixed orientations alone the rows would stay the same, so another pass would solve
      // the same system again.
      if (outer == 0 && !any_free) break;
      if ((outer == 1 || outer == 2) && !changed) break;
    }
  }

  // The scale is a percentage, held between 0.1 and 10 as a factor: 150 becomes 1.5.
  const double sc = std::min(10.0, std::max(0.1, settings.scale / 100));
  mesh.vertices.resize(nv);
  for (size_t k = 0; k < nv; ++k) {
    const geom::Point v = g.rest(k);
    // At scale 1 the solution stands as it is, so an unconstrained mesh is exactly the identity.
    if (sc == 1)
      mesh.vertices[k] = {X[2 * k], X[2 * k + 1], v.x, v.y};
    else
      mesh.vertices[k] = {(X[2 * k] - camera.centre.x) * sc + camera.centre.x,
                          (X[2 * k + 1] - camera.centre.y) * sc + camera.centre.y, v.x, v.y};
  }
  for (const UsedLine& u : used) {
    const std::vector<geom::Point>& s = mesh.curves[u.index];
    // The measurement goes through the finished vertices, so it has to follow the loop that fills
    // them, and it includes the scale.
    const geom::Point F = map_point_through_mesh(mesh, rect, s.front()), L = map_point_through_mesh(mesh, rect, s.back());
    const double dx = L.x - F.x, dy = L.y - F.y, len = std::max(std::hypot(dx, dy), 1e-9);
    for (const geom::Point& p : s) {
      const geom::Point P = map_point_through_mesh(mesh, rect, p);
      // The cross product divided by the chord length is the distance from the chord: for a chord
      // of (100, 0) and a point at (50, 2) it is 200 / 100 = 2. The largest distance over the used
      // curves is kept.
      mesh.residual = std::max(mesh.residual, std::fabs((P.x - F.x) * dy - (P.y - F.y) * dx) / len);
    }
  }
  return mesh;
}

// Gives the system of the first pass, with the starting normals: shape and anchor rows first, line
// rows after them. It is empty when the solve would have nothing to do.
std::vector<SparseRow> wide_angle_rows(const WideAngle& settings, const geom::Rect& rect) {
  const Grid g = make_grid(rect);
  std::vector<std::vector<geom::Point>> curves;
  const std::vector<UsedLine> used = constraint_curves(settings, wide_angle_camera(settings, rect), curves);
  if (used.empty()) return {};
  std::vector<SparseRow> rows = shape_and_anchor_rows(g, rest_coordinates(g));
  std::vector<SparseRow> lines = line_rows(g, curves, used);
  rows.insert(rows.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
  return rows;
}

geom::Point map_point_through_mesh(const WideAngleMesh& mesh, const geom::Rect& rect, const geom::Point& p) {
  // An incomplete mesh leaves the point where it is, which also prevents reading past the vertex
  // list.
  if (mesh.columns == 0 || mesh.rows == 0 || mesh.vertices.size() < (mesh.columns + 1) * (mesh.rows + 1)) return p;
  Grid g;
  g.nx = mesh.columns;
  g.ny = mesh.rows;
  g.x0 = rect.x0;
  g.y0 = rect.y0;
  // The rectangle must be the one the mesh was solved for, since the mesh stores its cell counts
  // but not the cell size.
  g.cw = static_cast<double>(int64_t{rect.x1} - rect.x0) / static_cast<double>(g.nx);
  g.ch = static_cast<double>(int64_t{rect.y1} - rect.y0) / static_cast<double>(g.ny);
  const Weights w = grid_point_weights(g, p);
  geom::Point out{0, 0};
  for (const auto& [v, weight] : w.w) {
    out.x += mesh.vertices[v].dx * weight;
    out.y += mesh.vertices[v].dy * weight;
  }
  return out;
}

std::vector<raster::MeshTriangle> triangulate_grid(const WideAngleMesh& mesh) {
  std::vector<raster::MeshTriangle> out;
  const size_t nx = mesh.columns, ny = mesh.rows;
  out.reserve(2 * nx * ny);
  for (size_t j = 0; j < ny; ++j)
    for (size_t i = 0; i < nx; ++i) {
      // The vertex numbers follow the row-by-row order of the grid. Both triangles share the
      // diagonal from TL to BR, so they fill the cell without a gap.
      const uint64_t TL = j * (nx + 1) + i, TR = TL + 1, BL = TL + nx + 1, BR = TL + nx + 2;
      out.push_back({{TL, TR, BR}});
      out.push_back({{TL, BR, BL}});
    }
  return out;
}

void apply_exif_focal_length(WideAngle& s, const ExifInfo& exif) {
  // A focal length that is already set takes precedence over the metadata.
  if (s.focalLength > 0) return;
  if (exif.focal_length && std::isfinite(*exif.focal_length) && *exif.focal_length > 0) {
    s.focalLength = *exif.focal_length;
    // The crop factor is the ratio of the two lengths: 16 with an equivalent of 24 gives 1.5.
    if (exif.focal_length_35mm)
      s.cropFactor = std::clamp(*exif.focal_length_35mm / *exif.focal_length, 0.1, 10.0);
  } else if (exif.focal_length_35mm) {
    // With just the equivalent known, a crop factor of 1 makes the product in wide_angle_camera
    // equal to it.
    s.focalLength = *exif.focal_length_35mm;
    s.cropFactor = 1;
  }
}

raster::Surface apply_wide_angle(const raster::Surface& source, const geom::Rect& rect, const WideAngle& settings,
                                 raster::Interpolation interpolation) {
  // The settings are used as they come; metadata counts only if apply_exif_focal_length was run on
  // them beforehand.
  const WideAngleMesh mesh = solve_wide_angle_mesh(settings, rect);
  raster::WarpMesh warp{mesh.vertices, triangulate_grid(mesh)};
  return raster::render_mapped_warp(source, rect, warp, interpolation);
}

}  // namespace qv::algo
