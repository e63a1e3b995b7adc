// Wide-angle correction: the camera each model resolves to, lens projections and constraint curves,
// the grid and its solve, triangulation and the identity render.
#include "algo/wide_angle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qv::algo::wide_angle_test {
namespace {

using geom::Point;

// Zero for the focal length stands for not given, and a crop factor of 1 leaves the focal length
// as it is.
WideAngle settings(WideAngleModel model, double focal = 0, double crop = 1) {
  WideAngle s;
  s.model = model;
  s.focalLength = focal;
  s.cropFactor = crop;
  return s;
}

// The expected focal length in pixels is width * focal * crop / 36. For a width of 4000, a focal
// length of 10 and a crop of 1.5 that is 4000 * 15 / 36, about 1666.7.
TEST(WideAngleCamera, AutoChoosesByAspectAndFocalLength) {
  struct Case {
    WideAngle s;
    geom::Rect rect;
    WideAngleModel model;
    double focal;
  };
  // Auto picks the spherical model close to a 2:1 aspect: 4019 by 2000 (2.0095) still counts, 4030
  // by 2000 (2.015) does not. Otherwise the focal length after the crop decides, with 15 giving
  // fisheye and 8 * 2.2 = 17.6 giving perspective. A missing focal length becomes 24 under Auto
  // and 12 under Fisheye.
  const Case cases[] = {
      {settings(WideAngleModel::Auto, 10), {0, 0, 4000, 2000}, WideAngleModel::FullSpherical, 4000 * 10 / 36.0},
      {settings(WideAngleModel::Auto), {0, 0, 4019, 2000}, WideAngleModel::FullSpherical, 4019 * 24 / 36.0},
      {settings(WideAngleModel::Auto), {0, 0, 4030, 2000}, WideAngleModel::Perspective, 4030 * 24 / 36.0},
      {settings(WideAngleModel::Auto, 10, 1.5), {0, 0, 4000, 3000}, WideAngleModel::Fisheye, 4000 * 15 / 36.0},
      {settings(WideAngleModel::Auto, 0), {0, 0, 4000, 3000}, WideAngleModel::Perspective, 4000 * 24 / 36.0},
      {settings(WideAngleModel::Fisheye, 0), {0, 0, 300, 200}, WideAngleModel::Fisheye, 300 * 12 / 36.0},
      {settings(WideAngleModel::Auto, 8, 2.2), {0, 0, 300, 200}, WideAngleModel::Perspective, 300 * 17.6 / 36.0},
  };
  for (const Case& c : cases) {
    const WideAngleCamera cam = wide_angle_camera(c.s, c.rect);
    EXPECT_EQ(cam.model, c.model) << c.rect.x1;
    EXPECT_NEAR(cam.focal, c.focal, 1e-9) << c.rect.x1;
  }
}

TEST(WideAngleCurves, EndPointsReturnAndPerspectiveStaysStraight) {
  const geom::Rect rect{0, 0, 600, 400};
  for (WideAngleModel m : {WideAngleModel::Fisheye, WideAngleModel::Perspective, WideAngleModel::FullSpherical}) {
    const WideAngleCamera cam = wide_angle_camera(settings(m, 12), rect);
    const std::vector<Point> curve = sample_constraint_curve(cam, {50, 60}, {500, 90}, 24);
    // 24 segments need 25 samples, both ends included.
    ASSERT_EQ(curve.size(), 25u) << int(m);
    EXPECT_NEAR(curve.front().x, 50, 1e-6);
    EXPECT_NEAR(curve.back().y, 90, 1e-6);
    // Coinciding end points still give the full number of samples, which must be finite and stay
    // on the point.
    const std::vector<Point> dot = sample_constraint_curve(cam, {70, 70}, {70, 70}, 24);
    ASSERT_EQ(dot.size(), 25u);
    EXPECT_NEAR(dot[12].x, 70, 1e-6);
    if (m == WideAngleModel::Perspective) {
      // The chord runs (450, 30), and this cross product is zero exactly when a sample lies on it.
      for (const Point& p : curve) EXPECT_NEAR((p.x - 50) * 30 - (p.y - 60) * 450, 0, 1e-6);
    }
  }
  const WideAngleCamera fish = wide_angle_camera(settings(WideAngleModel::Fisheye, 8), rect);
  EXPECT_EQ(unproject_point(fish, fish.centre), (Direction{0, 0, 1}));
  EXPECT_EQ(*project_direction(fish, {0, 0, 1}), fish.centre);
  const WideAngleCamera flat = wide_angle_camera(settings(WideAngleModel::Perspective), rect);
  // A direction at right angles to the optical axis never meets a flat image plane, so there is no
  // point to return.
  EXPECT_FALSE(project_direction(flat, {1, 0, 0}));
}

TEST(WideAngleSolve, IdentityScaleAndGridSize) {
  const geom::Rect rect{10, 20, 410, 320};
  WideAngle s;
  // The grid is 48 cells wide and its rows follow the aspect: 48 * 300 / 400 = 36. Default
  // settings leave every vertex where it was.
  WideAngleMesh m = solve_wide_angle_mesh(s, rect);
  EXPECT_EQ(m.columns, 48u);
  EXPECT_EQ(m.rows, 36u);
  EXPECT_EQ(m.residual, 0);
  for (const raster::MeshVertex& v : m.vertices) {
    EXPECT_EQ(v.dx, v.sx);
    EXPECT_EQ(v.dy, v.sy);
  }
  s.scale = 50;
  m = solve_wide_angle_mesh(s, rect);
  EXPECT_DOUBLE_EQ(m.vertices[0].dx, 110);  // halfway from 10 to the centre 210
  // The centre is at y = 170, so the top edge moves from 20 to 170 - 75 = 95.
  EXPECT_DOUBLE_EQ(m.vertices[0].dy, 95);
  EXPECT_EQ(solve_wide_angle_mesh({}, {0, 0, 4000, 1000}).rows, 12u);
  // The aspect alone would give 48 * 10 / 1000, less than one row, so the count is raised to 2.
  EXPECT_EQ(solve_wide_angle_mesh({}, {0, 0, 1000, 10}).rows, 2u);
}

TEST(WideAngleSolve, HorizontalConstraintOnAFisheyeComesOutLevel) {
  const geom::Rect rect{0, 0, 480, 320};
  WideAngle s = settings(WideAngleModel::Fisheye, 8);
  s.constraints.push_back({{40, 60}, {440, 60}, ConstraintOrientation::Horizontal});
  const WideAngleMesh m = solve_wide_angle_mesh(s, rect);
  ASSERT_EQ(m.curves.size(), 1u);
  const std::vector<Point>& curve = m.curves[0];
  // In the photo the line bows away from the centre; through the mesh its samples line up.
  const double bow = std::fabs(curve[12].y - curve[0].y);
  // Makes sure the line really is bent in the photo; otherwise the spread check below would prove
  // nothing.
  EXPECT_GT(bow, 5);
  const Point F = map_point_through_mesh(m, rect, curve.front());
  double spread = 0;
  // Every sample is compared with the first one after mapping, since a horizontal constraint asks
  // for equal heights, not for a particular height.
  for (const Point& p : curve) spread = std::max(spread, std::fabs(map_point_through_mesh(m, rect, p).y - F.y));
  EXPECT_LT(spread, 0.02 * bow);
  EXPECT_LT(m.residual, 2.0);
}

// The first pass's system: the rest grid satisfies the shape and anchor rows, and a line row measures
// how far its sample lies off the line through the first one, ten times over.
TEST(WideAngleSolve, RowsOfTheFirstPass) {
  const geom::Rect rect{0, 0, 480, 320};
  WideAngle s = settings(WideAngleModel::Fisheye, 8);
  // Without constraints there is nothing to solve, so no rows are built at all.
  EXPECT_TRUE(wide_angle_rows(s, rect).empty());
  s.constraints.push_back({{40, 60}, {440, 60}, ConstraintOrientation::Horizontal});
  const std::vector<SparseRow> rows = wide_angle_rows(s, rect);
  // The grid is 48 by 32 cells, hence 49 * 33 = 1617 vertices. The rows come in a fixed order: 24
  // shape rows per cell (36864), two anchor rows per vertex (3234), then one line row for each of
  // the 24 samples after the first.
  const size_t nv = 49 * 33, shape = 24 * 48 * 32;
  ASSERT_EQ(rows.size(), shape + 2 * nv + 24);
  std::vector<double> rest(2 * nv);
  // Unknowns are stored as x, y pairs, vertex by vertex along each row, with cells 10 pixels wide
  // and high. The integer division k / 49 must happen before the cast to give the row number.
  for (size_t k = 0; k < nv; ++k) rest[2 * k] = double(k % 49) * 10, rest[2 * k + 1] = double(k / 49) * 10;
  const std::vector<double> ax = sparse_multiply(rows, rest);
  for (size_t i = 0; i < shape + 2 * nv; ++i) ASSERT_NEAR(ax[i], rows[i].rhs, 1e-9) << "row " << i;
  const std::vector<Point> curve = solve_wide_angle_mesh(s, rect).curves[0];
  for (size_t k = 1; k < curve.size(); ++k) {
    // Line row k - 1 belongs to sample k, because the first sample is the reference and has no row
    // of its own.
    EXPECT_EQ(rows[shape + 2 * nv + k - 1].rhs, 0);
    // Samples that bow out of the rectangle are taken at its edge.
    EXPECT_NEAR(ax[shape + 2 * nv + k - 1], 10 * (std::clamp(curve[k].y, 0.0, 320.0) - curve[0].y), 1e-6) << "sample " << k;
  }
}

TEST(WideAngleRender, TriangulationAndIdentity) {
  WideAngleMesh m;
  m.columns = m.rows = 2;
  // Only the cell counts are set; the triangles are built from indices and need no vertex
  // positions. Nine vertices are numbered row by row, and each cell is split along the diagonal
  // from its top left to its bottom right, so the first cell gives 0, 1, 4 and 0, 4, 3.
  const std::vector<raster::MeshTriangle> t = triangulate_grid(m);
  const std::vector<std::array<uint64_t, 3>> want{{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4},
                                                  {3, 4, 7}, {3, 7, 6}, {4, 5, 8}, {4, 8, 7}};
  ASSERT_EQ(t.size(), want.size());
  for (size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].v, want[i]) << i;

  raster::Surface src = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  std::vector<float> v(64 * 48 * 4);
  // Colours are whole multiples of 1/255, so storing them in 8 bits loses nothing, and full alpha
  // keeps coverage out of the comparison.
  for (size_t i = 0; i < v.size(); ++i) v[i] = (i % 4 == 3) ? 1.0f : float((i * 37) % 255) / 255.0f;
  ASSERT_TRUE(raster::write_region(src, {0, 0, 64, 48}, v));
  // Default settings have no constraints and no scaling, so the render should return the source to
  // within one 8-bit step.
  const raster::Surface out = apply_wide_angle(src, {0, 0, 64, 48}, {}, raster::Interpolation::Bilinear);
  const std::vector<float> got = *raster::read_region(out, {0, 0, 64, 48});
  for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(got[i], v[i], 1.0f / 255) << i;
}

}  // namespace
}  // namespace qv::algo::wide_angle_test
