// The puppet warp's deformation: the sparse system that ties the rest mesh to its pins (cotangent
// weights, pin bindings, pieces without pins held at rest), its banded Cholesky factor or conjugate
// gradient, the alternating rotation fit and solve that move the mesh, and the chain from pins to
// warped pixels with the drawing order that pin depths give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/puppet_mesh.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::algo {

// Where a pin sits on the rest mesh: three vertices and their barycentric weights; a pin outside every
// triangle is bound to its nearest vertex, the three indices equal and the weights (1, 0, 0).
struct PinBinding {
  std::array<size_t, 3> vertices{};
  std::array<double, 3> weights{};
};

// A square sparse matrix stored whole, rows ascending by column; `diagonal` is the Jacobi preconditioner.
struct CsrMatrix {
  std::vector<size_t> row_starts;
  std::vector<size_t> columns;
  std::vector<double> values;
  std::vector<double> diagonal;
};

// The lower Cholesky factor in bandwidth + 1 slots per row: slot bandwidth - (i - j) holds L[i][j].
struct BandCholesky {
  std::vector<double> values;
  size_t rows = 0;
  size_t bandwidth = 0;
};

struct PuppetSolver {
  PuppetMesh mesh;                                // the rest shape
  std::vector<std::array<double, 3>> cot_weights;  // half cotangents at corners 0, 1, 2, per triangle
  std::vector<PinBinding> bindings;                // one per pin; none at all on a mesh without vertices
  std::vector<std::vector<size_t>> pin_rings;      // triangles around a fixed-rotation pin's vertex
  std::vector<uint8_t> unpinned;                   // per vertex: its piece of the mesh holds no pin
  CsrMatrix matrix;
  std::optional<BandCholesky> band;  // absent above 40,000,000 values or on a failed pivot
  double pin_weight = 0;
};

// The system for `mesh` with pins placed at `pin_sources`; `fixed_rotation` may be shorter (missing
// flags are 0). A mesh without vertices binds no pin, so its pins move nothing.
PuppetSolver build_puppet_solver(PuppetMesh mesh, std::span<const geom::Point> pin_sources,
                                 std::span<const uint8_t> fixed_rotation);

std::vector<double> csr_multiply(const CsrMatrix& matrix, std::span<const double> x);
// Jacobi-preconditioned conjugate gradient from the start value in `x`, to 1e-12 of |b| or at most
// min(max(4n, 50), 2000) iterations.
void conjugate_gradient_solve(const CsrMatrix& matrix, std::span<const double> b, std::span<double> x);
void band_cholesky_solve(const BandCholesky& band, std::span<const double> b, std::span<double> x);

// One 2 x 2 matrix per triangle, rows (r00, r01), (r10, r11): s·rotation(θ), y pointing down.
using TriangleRotation = std::array<double, 4>;

// The local step: the best rotation per triangle for the current positions, scaled not at all (Rigid),
// by the square root of the best uniform scale (Normal) or by that scale (Distort); the triangles
// around a fixed-rotation pin take its angle (degrees) exactly, the later pin winning.
std::vector<TriangleRotation> fit_triangle_rotations(const PuppetSolver& solver, std::span<const geom::Point> positions,
                                                     PuppetMode mode, std::span<const std::optional<double>> rotations);

// The global step: the positions that best follow the rotations and reach the pins' targets.
void solve_puppet_positions(const PuppetSolver& solver, std::span<const TriangleRotation> rotations,
                            std::span<const geom::Point> targets, std::vector<geom::Point>& positions);

// The deformed vertices after `iterations` rounds of fit and solve, from `start` when it has one point
// per vertex, else from the rest shape with one initial solve.
std::vector<geom::Point> deform_puppet(const PuppetSolver& solver, std::span<const geom::Point> targets,
                                       std::span<const std::optional<double>> rotations, PuppetMode mode,
                                       uint32_t iterations, std::optional<std::span<const geom::Point>> start);

struct PuppetWarpParams {
  std::vector<PuppetPin> pins;
  double expansion = 2;
  PuppetMode mode = PuppetMode::Normal;
  PuppetDensity density = PuppetDensity::Normal;
};

struct PreparedPuppetWarp {
  PuppetSolver solver;
  std::vector<geom::Point> positions;
  std::vector<size_t> order;  // the drawing order, a permutation of the triangles
};

// Triangles ordered by the depth of the nearest pin (its rest point to the triangle's rest centroid),
// stably, so deeper pins draw on top; the identity when no pin has a depth.
std::vector<size_t> puppet_triangle_order(const PuppetSolver& solver, std::span<const int32_t> depths,
                                          std::span<const geom::Point> pin_sources);

PreparedPuppetWarp prepare_puppet_warp(const raster::Surface& surface, const geom::Rect& content,
                                       const PuppetWarpParams& params, uint32_t iterations);

// The content carried by the deformed mesh (later triangles in the drawing order win). A mesh without
// triangles (no visible pixel) leaves the surface as it is.
raster::Surface render_puppet_warp(const raster::Surface& surface, const geom::Rect& content,
                                   const PreparedPuppetWarp& prepared, raster::Interpolation interpolation);

// prepare_puppet_warp with 40 iterations, then render_puppet_warp.
raster::Surface apply_puppet_warp(const raster::Surface& surface, const geom::Rect& content,
                                  const PuppetWarpParams& params, raster::Interpolation interpolation);

// Whether every pin is at rest: dst equal to src and no rotation other than whole turns.
bool puppet_pins_at_rest(std::span<const PuppetPin> pins);

}  // namespace qv::algo
