// The puppet warp: the lattice mesh over visible content and its expansion, the system's weights, pin
// bindings and pieces, the two solvers against each other, the deformation in each mode, the drawing
// order of pin depths, and the whole chain on pixels (a layer without visible pixels stays as it is).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "algo/puppet_mesh.hpp"
#include "algo/puppet_solver.hpp"

namespace qv::algo::puppet_warp_test {
namespace {

using raster::Surface;

constexpr raster::PixelFormat kRgb8{raster::ColorMode::Rgb, raster::SampleType::U8, false};
constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

Surface block(const geom::Rect& opaque, float alpha = 1.0f) {
  Surface s = raster::new_surface(kRgba8);
  EXPECT_TRUE(raster::fill_region(s, opaque, std::vector<float>{0.2f, 0.6f, 0.9f, alpha}));
  return s;
}

TEST(PuppetMesh, LatticeOverContentWithoutAlpha) {
  const PuppetMesh m = build_puppet_mesh(raster::new_surface(kRgb8), {0, 0, 1000, 600}, 1, 2);
  EXPECT_EQ(m.spacing, 50.0);
  EXPECT_EQ(m.triangles.size(), 546u);
  ASSERT_EQ(m.vertices.size(), 308u);
  EXPECT_EQ(m.vertices.front(), (std::array<double, 2>{-14, -14}));
  EXPECT_EQ(m.vertices.back(), (std::array<double, 2>{1036, 636}));
  // Every triangle is clockwise on screen (positive cross product with y down) and non-degenerate.
  for (const auto& t : m.triangles) {
    const auto &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
    EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0);
  }
  // The diagonals alternate: square (0, 0) splits top-left to bottom-right, square (1, 0) the other way.
  EXPECT_EQ(m.triangles[0], (std::array<size_t, 3>{0, 1, 2}));
  EXPECT_EQ(m.triangles[2], (std::array<size_t, 3>{1, 4, 2}));
}

TEST(PuppetMesh, EmptyAndInvisibleContent) {
  const PuppetMesh none = build_puppet_mesh(block({0, 0, 10, 10}), {}, 1, 2);
  EXPECT_EQ(none.spacing, 0.0);
  EXPECT_TRUE(none.vertices.empty());
  // Alpha at most 0.05 everywhere (10 / 255), or no stored tile at all: the spacing but no triangles.
  for (const Surface& s : {block({0, 0, 100, 100}, 0.04f), raster::new_surface(kRgba8)}) {
    const PuppetMesh m = build_puppet_mesh(s, {0, 0, 100, 100}, 1, 2);
    EXPECT_EQ(m.spacing, 5.0);
    EXPECT_TRUE(m.triangles.empty());
    EXPECT_TRUE(m.vertices.empty());
  }
  // A 10 x 10 content: the smallest spacing.
  EXPECT_EQ(build_puppet_mesh(block({0, 0, 10, 10}), {0, 0, 10, 10}, 1, 0).spacing, 2.0);
}

TEST(PuppetMesh, DensityAndExpansion) {
  // Spacing 50, cells of 12 pixels; a block in the middle of a larger content rectangle.
  const Surface s = block({400, 200, 600, 400});
  const geom::Rect content{0, 0, 1000, 600};
  const auto count = [&](double e, uint8_t density = 1) { return build_puppet_mesh(s, content, density, e).triangles.size(); };
  const size_t base = count(0);
  EXPECT_GT(base, 0u);
  EXPECT_LT(base, 546u);
  EXPECT_EQ(count(5), base);  // 5 / 12 rounds to no cells
  EXPECT_GT(count(6), base);  // a half goes up: one cell
  EXPECT_LT(count(-30), base);
  EXPECT_EQ(count(500), count(200));
  EXPECT_EQ(count(-500), count(-200));
  EXPECT_GT(count(0, 2), count(0, 0));  // More points than Fewer
  // One pixel grown by 200 cells of 1 pixel: a disc of radius 200 in squares of 2 pixels.
  const PuppetMesh disc = build_puppet_mesh(block({500, 300, 501, 301}), {500, 300, 501, 301}, 1, 200);
  double lo = 1e9, hi = -1e9;
  for (const auto& v : disc.vertices) lo = std::min(lo, v[0]), hi = std::max(hi, v[0]);
  EXPECT_NEAR(lo, 300, 3);
  EXPECT_NEAR(hi, 701, 3);
  EXPECT_NEAR(double(disc.triangles.size()), 2 * std::numbers::pi * 100 * 100, 0.03 * 2 * std::numbers::pi * 1e4);
  // An isolated pixel still gets its squares.
  EXPECT_GE(build_puppet_mesh(block({500, 300, 501, 301}), content, 1, 0).triangles.size(), 2u);
}

PuppetMesh two_triangles() {
  // A unit square split along (0,0)-(1,1): a right angle at corner 1 of each triangle.
  PuppetMesh m;
  m.vertices = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  m.triangles = {{0, 1, 2}, {0, 3, 2}};
  m.spacing = 10;
  return m;
}

TEST(PuppetSolverBuild, WeightsBindingsAndPieces) {
  const PuppetSolver s = build_puppet_solver(two_triangles(), std::vector<geom::Point>{{5, 5}, {30, 5}, {5, -1}}, {});
  EXPECT_NEAR(s.cot_weights[0][0], 0.5, 1e-12);
  EXPECT_NEAR(s.cot_weights[0][1], 0.0, 1e-12);
  EXPECT_NEAR(s.cot_weights[0][2], 0.5, 1e-12);
  ASSERT_EQ(s.bindings.size(), 3u);
  // On the shared diagonal: the first triangle binds it.
  EXPECT_EQ(s.bindings[0].vertices, (std::array<size_t, 3>{0, 1, 2}));
  EXPECT_NEAR(s.bindings[0].weights[0], 0.5, 1e-12);
  EXPECT_NEAR(s.bindings[0].weights[2], 0.5, 1e-12);
  // Outside: the nearest vertex, the lower index on a tie ((5, -1) is as far from 0 as from 1).
  EXPECT_EQ(s.bindings[1].vertices, (std::array<size_t, 3>{1, 1, 1}));
  EXPECT_EQ(s.bindings[1].weights, (std::array<double, 3>{1, 0, 0}));
  EXPECT_EQ(s.bindings[2].vertices, (std::array<size_t, 3>{0, 0, 0}));
  EXPECT_EQ(s.unpinned, (std::vector<uint8_t>{0, 0, 0, 0}));
  // Mean diagonal below 1: the pin weight is exactly 10000.
  EXPECT_EQ(s.pin_weight, 10000.0);
  EXPECT_TRUE(s.band);

  // Two separate pieces, a pin on the first: only the second is held at rest.
  PuppetMesh two = two_triangles();
  two.vertices.insert(two.vertices.end(), {{50, 0}, {60, 0}, {60, 10}});
  two.triangles.push_back({4, 5, 6});
  const PuppetSolver p = build_puppet_solver(two, std::vector<geom::Point>{{2, 1}}, {});
  EXPECT_EQ(p.unpinned, (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(build_puppet_solver(two, {}, {}).unpinned, std::vector<uint8_t>(7, 1));
}

TEST(PuppetSolverBuild, BandAndConjugateGradientAgree) {
  const PuppetMesh mesh = build_puppet_mesh(raster::new_surface(kRgb8), {0, 0, 200, 120}, 1, 0);
  const std::vector<geom::Point> pins{{10, 10}, {190, 100}};
  PuppetSolver s = build_puppet_solver(mesh, pins, {});
  ASSERT_TRUE(s.band);
  const size_t n = mesh.vertices.size();
  std::vector<double> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = std::sin(double(i)) * 1000;
  std::vector<double> x(n, 0.0), y(n, 0.0);
  band_cholesky_solve(*s.band, b, x);
  conjugate_gradient_solve(s.matrix, b, y);
  const std::vector<double> ax = csr_multiply(s.matrix, x);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(ax[i], b[i], 1e-6 * 1000);
    EXPECT_NEAR(x[i], y[i], 1e-6 * (1 + std::abs(x[i])));
  }
  // Zero right-hand side from zero: the gradient method stops at once, x unchanged.
  std::vector<double> zero(n, 0.0), z(n, 0.0);
  conjugate_gradient_solve(s.matrix, zero, z);
  EXPECT_EQ(z, zero);
}

TEST(DeformPuppet, PinsAndModes) {
  const PuppetMesh mesh = build_puppet_mesh(raster::new_surface(kRgb8), {0, 0, 200, 100}, 1, 0);
  // No pins: the rest shape.
  {
    const PuppetSolver s = build_puppet_solver(mesh, {}, {});
    const auto p = deform_puppet(s, {}, {}, PuppetMode::Normal, 5, std::nullopt);
    ASSERT_EQ(p.size(), mesh.vertices.size());
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_NEAR(p[i].x, mesh.vertices[i][0], 1e-6);
      EXPECT_NEAR(p[i].y, mesh.vertices[i][1], 1e-6);
    }
  }
  // One pin moved by (7, -3) translates the mesh in every mode.
  const PuppetSolver one = build_puppet_solver(mesh, std::vector<geom::Point>{{100, 50}}, {});
  for (PuppetMode mode : {PuppetMode::Rigid, PuppetMode::Normal, PuppetMode::Distort}) {
    const auto p = deform_puppet(one, std::vector<geom::Point>{{107, 47}}, {}, mode, 10, std::nullopt);
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_NEAR(p[i].x - mesh.vertices[i][0], 7, 1e-3);
      EXPECT_NEAR(p[i].y - mesh.vertices[i][1], -3, 1e-3);
    }
  }
  // Two pins pulled apart: Rigid keeps scale 1, Distort scales up, Normal by the square root.
  const std::vector<geom::Point> src{{20, 50}, {180, 50}}, dst{{0, 50}, {200, 50}};
  const PuppetSolver two = build_puppet_solver(mesh, src, {});
  std::array<double, 3> scale{};
  const PuppetMode modes[] = {PuppetMode::Rigid, PuppetMode::Normal, PuppetMode::Distort};
  for (size_t k = 0; k < 3; ++k) {
    const auto p = deform_puppet(two, dst, {}, modes[k], 20, std::nullopt);
    const auto r = fit_triangle_rotations(two, p, modes[k], {});
    scale[k] = std::hypot(r[r.size() / 2][0], r[r.size() / 2][2]);
  }
  EXPECT_NEAR(scale[0], 1.0, 1e-12);
  EXPECT_GT(scale[2], 1.01);
  // Normal's scale is the root of the best scale for its own positions: between the two.
  EXPECT_GT(scale[1], 1.0);
  EXPECT_LT(scale[1], scale[2]);
}

TEST(DeformPuppet, FixedRotationsAndStarts) {
  const PuppetMesh mesh = build_puppet_mesh(raster::new_surface(kRgb8), {0, 0, 200, 100}, 1, 0);
  const std::vector<geom::Point> src{{60, 40}};
  const std::vector<uint8_t> fixed{1};
  const PuppetSolver s = build_puppet_solver(mesh, src, fixed);
  ASSERT_FALSE(s.pin_rings[0].empty());
  const std::vector<std::optional<double>> rot{90.0};
  // The ring turns by exactly 90 degrees in every local step, whatever the mode and the positions.
  std::vector<geom::Point> rest;
  for (const auto& v : mesh.vertices) rest.push_back({v[0], v[1]});
  for (PuppetMode mode : {PuppetMode::Rigid, PuppetMode::Distort}) {
    const auto r = fit_triangle_rotations(s, rest, mode, rot);
    for (size_t t : s.pin_rings[0]) {
      EXPECT_NEAR(r[t][0], 0, 1e-15);
      EXPECT_EQ(r[t][2], 1.0);
      EXPECT_EQ(r[t][1], -1.0);
    }
  }
  // A warm start of the wrong length starts cold; zero iterations from a warm start give it back.
  const auto cold = deform_puppet(s, src, rot, PuppetMode::Normal, 2, std::nullopt);
  const std::vector<geom::Point> short_start(3);
  EXPECT_EQ(deform_puppet(s, src, rot, PuppetMode::Normal, 2, std::span<const geom::Point>(short_start)), cold);
  EXPECT_EQ(deform_puppet(s, src, rot, PuppetMode::Normal, 0, std::span<const geom::Point>(cold)), cold);
  // With this as the only fixed pin every triangle starts turned by 90 degrees: vertices far from the
  // pin swing around it.
  const auto first = deform_puppet(s, src, rot, PuppetMode::Rigid, 0, std::nullopt);
  const geom::Point far = first[mesh.vertices.size() - 1];
  const auto& far_rest = mesh.vertices.back();
  const double ang = std::atan2(far.y - 40, far.x - 60) - std::atan2(far_rest[1] - 40, far_rest[0] - 60);
  double turned = std::fmod(ang + 4 * std::numbers::pi, 2 * std::numbers::pi);
  EXPECT_NEAR(turned, std::numbers::pi / 2, 0.05);
}

TEST(PuppetTriangleOrder, DeeperPinsDrawLater) {
  const PuppetSolver s = build_puppet_solver(two_triangles(), std::vector<geom::Point>{{9, 1}, {1, 9}}, {});
  const std::vector<geom::Point> pins{{9, 1}, {1, 9}};
  EXPECT_EQ(puppet_triangle_order(s, std::vector<int32_t>{0, 0}, pins), (std::vector<size_t>{0, 1}));
  // Triangle 0's centroid is nearer the first pin; give it the larger depth and it draws last.
  EXPECT_EQ(puppet_triangle_order(s, std::vector<int32_t>{2, 1}, pins), (std::vector<size_t>{1, 0}));
  EXPECT_EQ(puppet_triangle_order(s, std::vector<int32_t>{1, 2}, pins), (std::vector<size_t>{0, 1}));
  // A single pin gives every triangle the same key: mesh order.
  EXPECT_EQ(puppet_triangle_order(s, std::vector<int32_t>{5}, std::vector<geom::Point>{{9, 1}}),
            (std::vector<size_t>{0, 1}));
}

TEST(ApplyPuppetWarp, MovesContentAndLeavesInvisibleLayersAlone) {
  const Surface s = block({100, 100, 200, 160});
  const geom::Rect content = raster::surface_content_bounds(s);
  PuppetWarpParams p;
  p.pins = {{std::nullopt, {150, 130}, {162, 125}, 0}};
  const Surface out = apply_puppet_warp(s, content, p, raster::Interpolation::Bilinear);
  const geom::Rect b = raster::surface_content_bounds(out);
  EXPECT_NEAR(b.x0, 112, 1);
  EXPECT_NEAR(b.y0, 95, 1);
  EXPECT_NEAR(b.x1, 212, 1);
  std::vector<float> px(4);
  raster::sample_pixel(out, 160, 125, px);
  EXPECT_EQ(px[3], 1.0f);

  // Nothing visible: the pins bind nothing and the layer comes back unchanged.
  const Surface faint = block({0, 0, 50, 50}, 0.04f);
  PuppetWarpParams q;
  q.pins = {{std::nullopt, {10, 10}, {40, 40}, 0}};
  const PreparedPuppetWarp prepared = prepare_puppet_warp(faint, {0, 0, 50, 50}, q, 40);
  EXPECT_TRUE(prepared.solver.bindings.empty());
  EXPECT_TRUE(prepared.positions.empty());
  EXPECT_EQ(apply_puppet_warp(faint, {0, 0, 50, 50}, q, raster::Interpolation::Bicubic), faint);
}

TEST(ApplyPuppetWarp, PinsAtRest) {
  const auto pin = [](double dx, std::optional<double> rot) {
    return PuppetPin{rot, {10, 10}, {10 + dx, 10}, 0};
  };
  EXPECT_TRUE(puppet_pins_at_rest(std::vector<PuppetPin>{}));
  EXPECT_TRUE(puppet_pins_at_rest(std::vector<PuppetPin>{pin(0, std::nullopt), pin(0, 720.0), pin(0, -360.0)}));
  EXPECT_FALSE(puppet_pins_at_rest(std::vector<PuppetPin>{pin(0, 90.0)}));
  EXPECT_FALSE(puppet_pins_at_rest(std::vector<PuppetPin>{pin(0, std::nullopt), pin(1e-9, std::nullopt)}));
}

}  // namespace
}  // namespace qv::algo::puppet_warp_test
