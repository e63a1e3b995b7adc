// Building and solving the puppet warp's system, deforming the mesh and rendering through it.
#include "algo/puppet_solver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace qv::algo {

namespace {

// Deforms a triangle mesh so that pinned points reach their targets while each triangle stays
// close to a rotated copy of its rest shape. The system matrix depends on the rest mesh, the pin
// sources and which pins fix a rotation, so it is assembled and, where possible, factored once.
// Deforming then alternates two steps: fit one rotation per triangle to the current positions,
// then solve x and y separately against that matrix for new positions. Rendering pairs the solved
// positions with the rest positions and draws the triangles in depth order.
double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Half the cotangent of the angle at `a` between the edges to `b` and `c`.
double half_cot(const std::array<double, 2>& a, const std::array<double, 2>& b, const std::array<double, 2>& c) {
  const double ux = b[0] - a[0], uy = b[1] - a[1], vx = c[0] - a[0], vy = c[1] - a[1];
  const double cr = std::abs(cross2(ux, uy, vx, vy));
  // Written as a negated comparison so that NaN is caught along with degenerate triangles; either
  // gives weight 0 instead of a division by almost nothing. In a right isosceles lattice triangle
  // the right angle gives 0 and each 45 degree angle gives 0.5.
  if (!(cr >= 1e-12)) return 0.0;
  return 0.5 * (ux * vx + uy * vy) / cr;
}

// Halves the path while walking up, so later lookups are shorter. `parent` must be free of cycles
// other than a root pointing at itself; the caller keeps this by always hanging the larger root
// under the smaller.
size_t find_root(std::vector<size_t>& parent, size_t v) {
  while (parent[v] != v) {
    parent[v] = parent[parent[v]];
    v = parent[v];
  }
  return v;
}

// One contribution to a matrix entry. Several may name the same row and column; they are summed
// when the rows are compressed.
struct Triple {
  size_t row, col;
  double value;
};

// Cholesky factor of a symmetric matrix, keeping only the band below the diagonal. Gives nothing
// when the band would be too large or a pivot is not positive, and the caller then solves by
// conjugate gradients from the matrix itself.
std::optional<BandCholesky> factor_band(const CsrMatrix& m, size_t n) {
  size_t bw = 0;
  // The bandwidth is the largest distance of a stored entry from the diagonal. Factoring creates
  // no non-zeros outside that band, so the storage can be sized before the work starts.
  for (size_t i = 0; i < n; ++i)
    for (size_t k = m.row_starts[i]; k < m.row_starts[i + 1]; ++k)
      bw = std::max(bw, m.columns[k] > i ? m.columns[k] - i : i - m.columns[k]);
  size_t total = 0;
  // The cap is 40 million doubles, 320 MB; the overflow test has to come first because a wrapped
  // product could pass the cap.
  if (__builtin_mul_overflow(bw + 1, n, &total) || total > 40'000'000) return std::nullopt;
  BandCholesky b{std::vector<double>(total, 0.0), n, bw};
  // Each row takes bw + 1 slots with the diagonal in the last one. With bw = 2, entry (5, 3) sits
  // at 5 * 3 + 2 - 2 = 15 and (5, 5) at 17. Valid only for i - bw <= j <= i; band_cholesky_solve
  // relies on the same layout.
  const auto at = [&](size_t i, size_t j) -> double& { return b.values[i * (bw + 1) + bw - (i - j)]; };
  for (size_t i = 0; i < n; ++i)
    for (size_t k = m.row_starts[i]; k < m.row_starts[i + 1]; ++k)
      if (m.columns[k] <= i) at(i, m.columns[k]) = m.values[k];
  // The factor overwrites the copied entries row by row. Entry (i, j) needs row j complete and the
  // entries of row i left of j, so neither loop can be reordered.
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i > bw ? i - bw : 0; j <= i; ++j) {
      double s = at(i, j);
      const size_t k0 = std::max({i > bw ? i - bw : size_t{0}, j > bw ? j - bw : size_t{0}});
      for (size_t k = k0; k < j; ++k) s -= at(i, k) * at(j, k);
      if (j < i) {
        at(i, j) = s / at(j, j);
      } else {
        // A zero, negative or NaN pivot means the matrix is not numerically positive definite;
        // stopping here keeps a useless factor from being returned.
        if (!(s > 0) || !std::isfinite(s)) return std::nullopt;
        at(i, i) = std::sqrt(s);
      }
    }
  }
  return b;
}

double dot(std::span<const double> a, std::span<const double> b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

}  // namespace

// Targets and angles are not needed here, so one solver serves any number of deformations with the
// same pin sources. `fixed_rotation` runs parallel to `pin_sources`; a missing entry or one other
// than 1 leaves the pin's rotation free.
PuppetSolver build_puppet_solver(PuppetMesh mesh, std::span<const geom::Point> pin_sources,
                                 std::span<const uint8_t> fixed_rotation) {
  PuppetSolver out;
  out.mesh = std::move(mesh);
  // These references point into out.mesh, so they are taken after the move.
  const auto& v = out.mesh.vertices;
  const auto& tris = out.mesh.triangles;
  const size_t n = v.size();
  // Weight k of a triangle comes from the angle at corner k and belongs to the edge opposite,
  // between corners k + 1 and k + 2 modulo 3. Every loop over `cot_weights` uses this pairing.
  out.cot_weights.reserve(tris.size());
  for (const auto& t : tris)
    out.cot_weights.push_back({half_cot(v[t[0]], v[t[1]], v[t[2]]), half_cot(v[t[1]], v[t[2]], v[t[0]]),
                               half_cot(v[t[2]], v[t[0]], v[t[1]])});

  // Pins bind only where there is a mesh: without vertices there is nothing to bind them to.
  if (n > 0) {
    // Adds exactly one binding per pin, in pin order, so index k means the same pin in the
    // bindings, rings, targets and rotations.
    for (const geom::Point& p : pin_sources) {
      PinBinding b{};
      bool bound = false;
      for (const auto& t : tris) {
        const auto &a = v[t[0]], &bb = v[t[1]], &c = v[t[2]];
        const double d = cross2(bb[0] - a[0], bb[1] - a[1], c[0] - a[0], c[1] - a[1]);
        if (!(std::abs(d) >= 1e-12)) continue;
        // Barycentric coordinates as ratios of signed areas: the pin equals la * a + lb * bb + lc
        // * c. Dividing by the signed d makes the test independent of the triangle's winding.
        const double lb = cross2(p.x - a[0], p.y - a[1], c[0] - a[0], c[1] - a[1]) / d;
        const double lc = cross2(bb[0] - a[0], bb[1] - a[1], p.x - a[0], p.y - a[1]) / d;
        const double la = 1 - lb - lc;
        // The small tolerance lets a pin on a shared edge or corner match despite rounding; the
        // first such triangle in mesh order wins.
        if (lb >= -1e-9 && lc >= -1e-9 && la >= -1e-9) {
          b = {{t[0], t[1], t[2]}, {la, lb, lc}};
          bound = true;
          break;
        }
      }
      // A pin outside every triangle holds the nearest vertex instead. That vertex is named three
      // times with weights 1, 0, 0, so code that walks three corners needs no special case.
      if (!bound) {
        size_t best = 0;
        double best_d = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < n; ++i) {
          const double dx = v[i][0] - p.x, dy = v[i][1] - p.y, d = dx * dx + dy * dy;
          if (d < best_d) best_d = d, best = i;
        }
        b = {{best, best, best}, {1, 0, 0}};
      }
      out.bindings.push_back(b);
    }
  }

  // Groups vertices into connected pieces through shared triangles, since the visible content may
  // consist of separate islands.
  std::vector<size_t> parent(n);
  std::iota(parent.begin(), parent.end(), size_t{0});
  for (const auto& t : tris)
    for (size_t k = 1; k < 3; ++k) {
      const size_t a = find_root(parent, t[0]), b = find_root(parent, t[k]);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  std::vector<uint8_t> pinned_root(n, 0);
  for (const PinBinding& b : out.bindings)
    for (size_t x : b.vertices) pinned_root[find_root(parent, x)] = 1;
  // Marks the vertices of pieces that hold no pin. Edge terms only see differences between
  // vertices, so such a piece could slide freely and would make the matrix singular; these
  // vertices are tied to their rest positions below.
  out.unpinned.resize(n);
  for (size_t i = 0; i < n; ++i) out.unpinned[i] = !pinned_root[find_root(parent, i)];

  out.pin_rings.resize(out.bindings.size());
  for (size_t k = 0; k < out.bindings.size(); ++k) {
    if (k >= fixed_rotation.size() || fixed_rotation[k] != 1) continue;
    const PinBinding& b = out.bindings[k];
    const geom::Point p = pin_sources[k];
    // The ring is made of the triangles touching the bound vertex nearest the pin. Those triangles
    // later take the pin's angle instead of a fitted one; pins with free rotation keep an empty
    // ring.
    size_t best = b.vertices[0];
    const auto dist = [&](size_t i) {
      const double dx = v[i][0] - p.x, dy = v[i][1] - p.y;
      return dx * dx + dy * dy;
    };
    for (size_t i = 1; i < 3; ++i)
      if (dist(b.vertices[i]) < dist(best)) best = b.vertices[i];
    for (size_t t = 0; t < tris.size(); ++t)
      if (tris[t][0] == best || tris[t][1] == best || tris[t][2] == best) out.pin_rings[k].push_back(t);
  }

  std::vector<Triple> triples;
  // Four entries for each of a triangle's three edges, nine for each pin's 3 by 3 block and at
  // most one anchor per vertex.
  triples.reserve(tris.size() * 12 + out.bindings.size() * 9 + n);
  double trace = 0;
  for (size_t t = 0; t < tris.size(); ++t)
    for (size_t k = 0; k < 3; ++k) {
      // Each edge adds w to both diagonals and -w to the two mirrored entries, which keeps the
      // matrix symmetric and these rows summing to zero. solve_puppet_positions must use the same
      // weights and corner order.
      const double w = out.cot_weights[t][k];
      const size_t a = tris[t][(k + 1) % 3], b = tris[t][(k + 2) % 3];
      triples.push_back({a, a, w});
      triples.push_back({b, b, w});
      triples.push_back({a, b, -w});
      triples.push_back({b, a, -w});
      trace += 2 * w;
    }
  // Pins are strong penalties rather than exact constraints, scaled to the mean diagonal so they
  // dominate the edge terms. One lattice square has trace 4 over 4 vertices, a mean of 1, so W is
  // 10000.
  const double W = std::max(trace / double(std::max<size_t>(n, 1)), 1.0) * 10000;
  out.pin_weight = W;
  // The block W * l * l^T penalises the distance between the weighted mix of the three vertices
  // and the target, so a pin inside a triangle steers all its corners without fixing any single
  // one.
  for (const PinBinding& b : out.bindings)
    for (size_t p = 0; p < 3; ++p)
      for (size_t q = 0; q < 3; ++q) triples.push_back({b.vertices[p], b.vertices[q], b.weights[p] * W * b.weights[q]});
  for (size_t i = 0; i < n; ++i)
    if (out.unpinned[i]) triples.push_back({i, i, W});
  // Sorting brings duplicates together for the merge below; stability keeps them in insertion
  // order, so the rounding of their sums is repeatable.
  std::stable_sort(triples.begin(), triples.end(),
                   [](const Triple& a, const Triple& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });

  CsrMatrix& m = out.matrix;
  m.row_starts.assign(n + 1, 0);
  bool have = false;
  size_t last_row = 0, last_col = 0;
  for (const Triple& t : triples) {
    if (have && t.row == last_row && t.col == last_col) {
      m.values.back() += t.value;
      continue;
    }
    m.columns.push_back(t.col);
    m.values.push_back(t.value);
    // Stores the end of the row so far, which is also the start of the next one. A row without
    // entries still holds 0, and the running maximum below turns that into an empty range.
    m.row_starts[t.row + 1] = m.columns.size();
    have = true, last_row = t.row, last_col = t.col;
  }
  for (size_t i = 1; i <= n; ++i) m.row_starts[i] = std::max(m.row_starts[i], m.row_starts[i - 1]);
  // The diagonal is the divisor in conjugate gradients, so an absent or non-positive entry stays
  // 1.
  m.diagonal.assign(n, 1.0);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = m.row_starts[i]; k < m.row_starts[i + 1]; ++k)
      if (m.columns[k] == i && m.values[k] > 0) m.diagonal[i] = m.values[k];
  out.band = factor_band(m, n);
  return out;
}

std::vector<double> csr_multiply(const CsrMatrix& matrix, std::span<const double> x) {
  const size_t n = matrix.row_starts.empty() ? 0 : matrix.row_starts.size() - 1;
  std::vector<double> y(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    double s = 0.0;
    for (size_t k = matrix.row_starts[i]; k < matrix.row_starts[i + 1]; ++k) s += matrix.values[k] * x[matrix.columns[k]];
    y[i] = s;
  }
  return y;
}

// Conjugate gradients preconditioned by the diagonal. `x` is both the starting guess and the
// result, so good earlier positions save iterations; the matrix must be symmetric with as many
// rows as `x`.
void conjugate_gradient_solve(const CsrMatrix& matrix, std::span<const double> b, std::span<double> x) {
  const size_t n = x.size();
  if (n == 0) return;
  std::vector<double> r = csr_multiply(matrix, x);
  for (size_t i = 0; i < n; ++i) r[i] = b[i] - r[i];
  std::vector<double> z(n), d(n);
  for (size_t i = 0; i < n; ++i) z[i] = r[i] / matrix.diagonal[i];
  d = z;
  double rho = dot(r, z);
  // Stops at a residual of 1e-12 relative to b; the floor keeps the tolerance above zero when b is
  // all zeros.
  const double tol = std::max(std::sqrt(dot(b, b)), 1e-30) * 1e-12;
  // Four steps per unknown, held between 50 and 2000: 10 unknowns allow 50 steps, 300 allow 1200
  // and 1000 allow 2000.
  const size_t limit = std::min<size_t>(std::max<size_t>(4 * n, 50), 2000);
  for (size_t it = 0; it < limit; ++it) {
    if (std::sqrt(dot(r, r)) <= tol) break;
    const std::vector<double> q = csr_multiply(matrix, d);
    const double delta = dot(d, q);
    if (std::abs(delta) < 1e-300) break;
    const double alpha = rho / delta;
    for (size_t i = 0; i < n; ++i) x[i] += alpha * d[i], r[i] -= alpha * q[i];
    for (size_t i = 0; i < n; ++i) z[i] = r[i] / matrix.diagonal[i];
    const double next = dot(r, z);
    const double beta = next / rho;
    for (size_t i = 0; i < n; ++i) d[i] = z[i] + beta * d[i];
    rho = next;
  }
}

// Solves L y = b downwards, then L^T x = y upwards. Unlike the iterative solver it ignores what
// `x` holds on entry.
void band_cholesky_solve(const BandCholesky& band, std::span<const double> b, std::span<double> x) {
  const size_t n = band.rows, bw = band.bandwidth;
  const auto at = [&](size_t i, size_t j) { return band.values[i * (bw + 1) + bw - (i - j)]; };
  std::vector<double> y(n);
  for (size_t i = 0; i < n; ++i) {
    double s = b[i];
    for (size_t k = i > bw ? i - bw : 0; k < i; ++k) s -= at(i, k) * y[k];
    y[i] = s / at(i, i);
  }
  for (size_t i = n; i-- > 0;) {
    double s = y[i];
    // Reads column i of L below the diagonal, which is row i of the transpose. Those x values are
    // ready because the loop runs from the last row up.
    for (size_t l = i + 1; l <= std::min(n - 1, i + bw); ++l) s -= at(l, i) * x[l];
    x[i] = s / at(i, i);
  }
}

namespace {

// A row-major 2 by 2 matrix; 90 degrees at scale 1 takes (1, 0) to (0, 1).
TriangleRotation rotation_of(double theta, double scale) {
  const double c = std::cos(theta) * scale, s = std::sin(theta) * scale;
  return {c, -s, s, c};
}

constexpr double kDegree = 0.017453292519943295;

}  // namespace

// The rotation step: the best rotation of each triangle has a closed form, the angle whose tangent
// is the weighted sum of cross products over the sum of dot products of rest and current edges.
// `positions` needs an entry for every mesh vertex.
std::vector<TriangleRotation> fit_triangle_rotations(const PuppetSolver& solver, std::span<const geom::Point> positions,
                                                     PuppetMode mode, std::span<const std::optional<double>> rotations) {
  const auto& rest = solver.mesh.vertices;
  const auto& tris = solver.mesh.triangles;
  std::vector<TriangleRotation> out(tris.size());
  for (size_t t = 0; t < tris.size(); ++t) {
    const auto& tri = tris[t];
    double c = 0, d = 0, norm = 0;
    for (size_t k = 0; k < 3; ++k) {
      const double w = solver.cot_weights[t][k];
      const size_t u = tri[(k + 1) % 3], vv = tri[(k + 2) % 3];
      const double ex = rest[u][0] - rest[vv][0], ey = rest[u][1] - rest[vv][1];
      const double fx = positions[u].x - positions[vv].x, fy = positions[u].y - positions[vv].y;
      c += w * (ex * fy - ey * fx);
      d += w * (ex * fx + ey * fy);
      norm += w * (ex * ex + ey * ey);
    }
    const double theta = std::atan2(c, d);
    const double h = std::hypot(d, c);
    double s = 1;
    // h / norm is the best-fitting uniform scale. For a triangle grown evenly to four times its
    // size, Rigid keeps 1, Normal takes 2 and Distort takes the full 4.
    if (mode == PuppetMode::Normal)
      s = std::sqrt(h / std::max(norm, 1e-12));
    else if (mode != PuppetMode::Rigid)
      s = h / std::max(norm, 1e-12);
    if (!(std::isfinite(s) && s > 0)) s = 1;
    out[t] = rotation_of(theta, s);
  }
  // Runs after the fit so that fixed angles replace fitted ones, at scale 1 in every mode. Where
  // two rings share a triangle, the later pin wins.
  for (size_t k = 0; k < rotations.size() && k < solver.pin_rings.size(); ++k) {
    if (!rotations[k]) continue;
    for (size_t t : solver.pin_rings[k]) out[t] = rotation_of(*rotations[k] * kDegree, 1);
  }
  return out;
}

// The position step: with rotations held still, the best positions solve one linear system per
// axis, both with the same matrix. `positions` is read as the starting guess and overwritten; if
// its size differs from the vertex count it is left alone.
void solve_puppet_positions(const PuppetSolver& solver, std::span<const TriangleRotation> rotations,
                            std::span<const geom::Point> targets, std::vector<geom::Point>& positions) {
  const auto& rest = solver.mesh.vertices;
  const auto& tris = solver.mesh.triangles;
  const size_t n = rest.size();
  if (n == 0 || positions.size() != n) return;
  std::vector<double> bx(n, 0.0), by(n, 0.0);
  for (size_t t = 0; t < tris.size() && t < rotations.size(); ++t) {
    const TriangleRotation& r = rotations[t];
    for (size_t k = 0; k < 3; ++k) {
      const double w = solver.cot_weights[t][k];
      const size_t u = tris[t][(k + 1) % 3], v = tris[t][(k + 2) % 3];
      const double ex = rest[u][0] - rest[v][0], ey = rest[u][1] - rest[v][1];
      const double gx = r[0] * ex + r[1] * ey, gy = r[2] * ex + r[3] * ey;
      // The rotated rest edge is what this edge should look like now; it enters with opposite
      // signs at its two ends, matching the w and -w entries of the matrix.
      bx[u] += w * gx, by[u] += w * gy;
      bx[v] -= w * gx, by[v] -= w * gy;
    }
  }
  const double W = solver.pin_weight;
  for (size_t k = 0; k < solver.bindings.size() && k < targets.size(); ++k)
    for (size_t i = 0; i < 3; ++i) {
      // Right-hand side of the pin penalty. It must carry the same W and weights as the matrix
      // block, or the pin would settle away from its target.
      const double l = solver.bindings[k].weights[i];
      bx[solver.bindings[k].vertices[i]] += l * W * targets[k].x;
      by[solver.bindings[k].vertices[i]] += l * W * targets[k].y;
    }
  for (size_t i = 0; i < n; ++i)
    if (solver.unpinned[i]) bx[i] += W * rest[i][0], by[i] += W * rest[i][1];
  std::vector<double> x(n), y(n);
  for (size_t i = 0; i < n; ++i) x[i] = positions[i].x, y[i] = positions[i].y;
  if (solver.band) {
    band_cholesky_solve(*solver.band, bx, x);
    band_cholesky_solve(*solver.band, by, y);
  } else {
    conjugate_gradient_solve(solver.matrix, bx, x);
    conjugate_gradient_solve(solver.matrix, by, y);
  }
  for (size_t i = 0; i < n; ++i) positions[i] = {x[i], y[i]};
}

// `start` is used only when it has one point per vertex; otherwise a first guess is solved from
// the pins. Zero iterations return that guess or `start` unchanged.
std::vector<geom::Point> deform_puppet(const PuppetSolver& solver, std::span<const geom::Point> targets,
                                       std::span<const std::optional<double>> rotations, PuppetMode mode,
                                       uint32_t iterations, std::optional<std::span<const geom::Point>> start) {
  const auto& rest = solver.mesh.vertices;
  const auto& tris = solver.mesh.triangles;
  std::vector<geom::Point> positions;
  if (start && start->size() == rest.size()) {
    positions.assign(start->begin(), start->end());
  } else {
    positions.reserve(rest.size());
    for (const auto& v : rest) positions.push_back({v[0], v[1]});
    struct Fixed {
      geom::Point at;
      double theta;
    };
    std::vector<Fixed> fixed;
    for (size_t k = 0; k < rotations.size() && k < solver.bindings.size(); ++k) {
      if (!rotations[k]) continue;
      const PinBinding& b = solver.bindings[k];
      // Uses the bound point on the rest mesh, not the pin's own source, so a pin outside the mesh
      // counts from the vertex it holds.
      geom::Point p{};
      for (size_t i = 0; i < 3; ++i)
        p.x += b.weights[i] * rest[b.vertices[i]][0], p.y += b.weights[i] * rest[b.vertices[i]][1];
      fixed.push_back({p, *rotations[k] * kDegree});
    }
    std::vector<TriangleRotation> initial(tris.size(), TriangleRotation{1, 0, 0, 1});
    if (!fixed.empty())
      for (size_t t = 0; t < tris.size(); ++t) {
        const auto &a = rest[tris[t][0]], &b = rest[tris[t][1]], &c = rest[tris[t][2]];
        const double mx = a[0] / 3 + b[0] / 3 + c[0] / 3, my = a[1] / 3 + b[1] / 3 + c[1] / 3;
        double sw = 0, st = 0;
        for (const Fixed& f : fixed) {
          // Blends the fixed angles by 1 / (squared distance + 1), the 1 keeping the weight finite
          // at a pin. A 90 degree pin at the centroid and a 0 degree pin 3 pixels away weigh 1 and
          // 0.1, giving about 81.8 degrees.
          const double dx = f.at.x - mx, dy = f.at.y - my, w = 1 / (dx * dx + dy * dy + 1);
          sw += w, st += w * f.theta;
        }
        initial[t] = rotation_of(st / sw, 1);
      }
    solve_puppet_positions(solver, initial, targets, positions);
  }
  for (uint32_t i = 0; i < iterations; ++i) {
    const auto r = fit_triangle_rotations(solver, positions, mode, rotations);
    solve_puppet_positions(solver, r, targets, positions);
  }
  return positions;
}

// Each triangle takes the depth of the pin whose source is nearest its rest centroid, and
// triangles are listed from low depth to high. Equal depths keep mesh order, and a tie in distance
// goes to the earlier pin.
std::vector<size_t> puppet_triangle_order(const PuppetSolver& solver, std::span<const int32_t> depths,
                                          std::span<const geom::Point> pin_sources) {
  const auto& rest = solver.mesh.vertices;
  const auto& tris = solver.mesh.triangles;
  std::vector<size_t> order(tris.size());
  std::iota(order.begin(), order.end(), size_t{0});
  const bool any = std::any_of(depths.begin(), depths.end(), [](int32_t d) { return d != 0; });
  if (pin_sources.empty() || !any) return order;
  const auto depth_of = [&](size_t k) { return k < depths.size() ? depths[k] : 0; };
  std::vector<int32_t> key(tris.size());
  for (size_t t = 0; t < tris.size(); ++t) {
    if (pin_sources.size() == 1) {
      key[t] = depth_of(0);
      continue;
    }
    const auto &a = rest[tris[t][0]], &b = rest[tris[t][1]], &c = rest[tris[t][2]];
    const double mx = a[0] / 3 + b[0] / 3 + c[0] / 3, my = a[1] / 3 + b[1] / 3 + c[1] / 3;
    size_t best = 0;
    double best_d = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < pin_sources.size(); ++k) {
      const double dx = pin_sources[k].x - mx, dy = pin_sources[k].y - my, d = dx * dx + dy * dy;
      if (d < best_d) best_d = d, best = k;
    }
    key[t] = depth_of(best);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
  return order;
}

// The pins are split into parallel lists that share one index. The solver must be built first,
// since it takes over the mesh that both the deformation and the ordering read.
PreparedPuppetWarp prepare_puppet_warp(const raster::Surface& surface, const geom::Rect& content,
                                       const PuppetWarpParams& params, uint32_t iterations) {
  PuppetMesh mesh = build_puppet_mesh(surface, content, static_cast<uint8_t>(params.density), params.expansion);
  std::vector<geom::Point> sources, targets;
  std::vector<uint8_t> fixed;
  std::vector<std::optional<double>> rotations;
  std::vector<int32_t> depths;
  for (const PuppetPin& p : params.pins) {
    sources.push_back({p.src[0], p.src[1]});
    targets.push_back({p.dst[0], p.dst[1]});
    fixed.push_back(p.rotate ? 1 : 0);
    rotations.push_back(p.rotate);
    depths.push_back(p.depth);
  }
  PreparedPuppetWarp out;
  out.solver = build_puppet_solver(std::move(mesh), sources, fixed);
  out.positions = deform_puppet(out.solver, targets, rotations, params.mode, iterations, std::nullopt);
  out.order = puppet_triangle_order(out.solver, depths, sources);
  return out;
}

raster::Surface render_puppet_warp(const raster::Surface& surface, const geom::Rect& content,
                                   const PreparedPuppetWarp& prepared, raster::Interpolation interpolation) {
  const PuppetMesh& mesh = prepared.solver.mesh;
  // Nothing visible to carry: the layer stays as it is rather than being replaced by an empty warp.
  if (mesh.triangles.empty()) return surface;
  raster::WarpMesh warp;
  const size_t n = std::min(mesh.vertices.size(), prepared.positions.size());
  warp.vertices.reserve(n);
  // Each warp vertex pairs its deformed position with its rest position, the place in the surface
  // it came from.
  for (size_t i = 0; i < n; ++i)
    warp.vertices.push_back({prepared.positions[i].x, prepared.positions[i].y, mesh.vertices[i][0], mesh.vertices[i][1]});
  for (size_t k : prepared.order) {
    if (k >= mesh.triangles.size()) continue;
    const auto& t = mesh.triangles[k];
    // Drops a triangle that refers to a vertex without a solved position, so the warp never
    // indexes past its vertices.
    if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
    warp.triangles.push_back({{t[0], t[1], t[2]}});
  }
  return raster::render_mapped_warp(surface, content, warp, interpolation);
}

raster::Surface apply_puppet_warp(const raster::Surface& surface, const geom::Rect& content,
                                  const PuppetWarpParams& params, raster::Interpolation interpolation) {
  return render_puppet_warp(surface, content, prepare_puppet_warp(surface, content, params, 40), interpolation);
}

// True when the pins would move nothing: each target equals its source exactly and any fixed angle
// is a whole number of turns. An empty list also counts as at rest.
bool puppet_pins_at_rest(std::span<const PuppetPin> pins) {
  return std::all_of(pins.begin(), pins.end(), [](const PuppetPin& p) {
    if (p.dst != p.src) return false;
    if (!p.rotate) return true;
    // 720 and -360 both reduce to zero and count as rest, while -90 becomes 270 and does not.
    double a = std::fmod(*p.rotate, 360.0);
    if (a < 0) a += 360;
    return a == 0;
  });
}

}  // namespace qv::algo
