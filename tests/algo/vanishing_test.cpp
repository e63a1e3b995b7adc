// Perspective planes: camera lifts and focal estimates, the plane under a point, growing planes,
// cloning across planes and pasting into a plane.
#include "algo/vanishing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace qv::algo::vanishing_test {
namespace {

using geom::Point;

// A square facing the camera, centred on the principal point (100, 100), focal length 100.
VanishingModel square_model() {
  VanishingModel m;
  m.planes.push_back({Point{90, 90}, Point{110, 90}, Point{110, 110}, Point{90, 110}});
  m.focal = 100;
  m.principal = {100, 100};
  return m;
}

TEST(VanishingCamera, CentredRectangleLiesAtUnitDepthAndHasNoFocalEstimate) {
  const geom::CameraQuad c =
      geom::lift_quad_to_camera({Point{80, 90}, Point{120, 90}, Point{120, 110}, Point{80, 110}}, 200, {100, 100});
  EXPECT_DOUBLE_EQ(c.corners[0][2], 1);
  EXPECT_DOUBLE_EQ(c.corners[2][2], 1);
  EXPECT_DOUBLE_EQ(c.corners[0][0], -0.1);
  EXPECT_DOUBLE_EQ(c.corners[2][1], 0.05);
  EXPECT_FALSE(geom::focal_length_from_quad({Point{0, 0}, Point{10, 0}, Point{10, 5}, Point{0, 5}}, {5, 2}));
  // A floor seen in perspective: both edge pairs converge, one vanishing point on each side.
  const auto f = geom::focal_length_from_quad({Point{300, 600}, Point{700, 600}, Point{900, 800}, Point{100, 800}},
                                              {500, 400});
  if (f) {
    EXPECT_GT(*f, 1);
  }
  EXPECT_EQ(geom::multiply_matrix3({2, 0, 1, 0, 3, 0, 0, 0, 1}, {1, 0, 5, 0, 1, 7, 0, 0, 1}),
            (geom::Matrix3{2, 0, 11, 0, 3, 21, 0, 0, 1}));
}

TEST(VanishingPlanes, LastAddedPlaneWinsAndEdgesAreInside) {
  VanishingModel m = square_model();
  m.planes.push_back({Point{100, 100}, Point{130, 100}, Point{130, 130}, Point{100, 130}});
  EXPECT_EQ(find_vanishing_plane(m, {105, 105}), 1u);
  EXPECT_EQ(find_vanishing_plane(m, {95, 95}), 0u);
  EXPECT_EQ(find_vanishing_plane(m, {90, 90}), 0u);   // a corner
  EXPECT_EQ(find_vanishing_plane(m, {130, 115}), 1u);  // an edge
  EXPECT_FALSE(find_vanishing_plane(m, {131, 115}));
  EXPECT_FALSE(find_vanishing_plane(m, {NAN, 100}));
}

TEST(VanishingPlanes, GrowingContinuesFlatOrFolds) {
  VanishingModel m = square_model();
  const auto right = extend_vanishing_plane(m, 0, 1, 180, 1);
  ASSERT_EQ(right, 1u);
  const Quad expect{Point{110, 90}, Point{130, 90}, Point{130, 110}, Point{110, 110}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.planes[1][k].x, expect[k].x, 1e-9) << k;
    EXPECT_NEAR(m.planes[1][k].y, expect[k].y, 1e-9) << k;
  }
  // Upwards at a right angle: a plane standing perpendicular to the square, sharing its top edge.
  const auto up = extend_vanishing_plane(m, 0, 0, 90, 1);
  ASSERT_EQ(up, 2u);
  EXPECT_NEAR(m.planes[2][2].x, 110, 1e-9);
  EXPECT_NEAR(m.planes[2][3].y, 90, 1e-9);
  const geom::CameraQuad a = vanishing_plane_camera(m, 0), b = vanishing_plane_camera(m, 2);
  auto dir = [](const geom::CameraQuad& q, int i, int j) {
    std::array<double, 3> d{q.corners[j][0] - q.corners[i][0], q.corners[j][1] - q.corners[i][1],
                            q.corners[j][2] - q.corners[i][2]};
    const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& x : d) x /= n;
    return d;
  };
  const auto across_parent = dir(a, 0, 3), across_child = dir(b, 3, 0);
  EXPECT_NEAR(across_parent[0] * across_child[0] + across_parent[1] * across_child[1] + across_parent[2] * across_child[2],
              0, 1e-6);
  // A depth below 0.05 is raised to it.
  VanishingModel thin = square_model(), floor = square_model();
  ASSERT_TRUE(extend_vanishing_plane(thin, 0, 1, 180, 0.01));
  ASSERT_TRUE(extend_vanishing_plane(floor, 0, 1, 180, 0.05));
  EXPECT_EQ(thin.planes[1], floor.planes[1]);
  EXPECT_NEAR(thin.planes[1][1].x, 111, 1e-9);
}

raster::Surface striped(int32_t side) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, true});
  std::vector<float> v(size_t(side) * side * 4);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      float* p = &v[(size_t(y) * side + x) * 4];
      p[0] = float(x % 7) / 7;
      p[1] = float(y % 5) / 5;
      p[2] = 0.5f;
      p[3] = 1;
    }
  EXPECT_TRUE(raster::write_region(s, {0, 0, side, side}, v));
  return s;
}

TEST(VanishingClone, FrontoParallelCloneCopiesAndMissesPaintNothing) {
  VanishingModel m;
  m.planes.push_back({Point{0, 0}, Point{200, 0}, Point{200, 200}, Point{0, 200}});
  m.focal = 200;
  m.principal = {100, 100};
  raster::Surface s = striped(200);
  const raster::Surface before = s;
  uint64_t budget = 1u << 30;
  const std::vector<Point> points{{150.5, 150.5}};
  const VanishingClone c = clone_in_vanishing_planes(m, s, {50.5, 50.5}, points, 20, 0.99, 1, budget);
  EXPECT_EQ(c.dabs, 1u);
  std::array<float, 4> got{}, want{};
  raster::sample_pixel(s, 150, 152, got);
  raster::sample_pixel(before, 50, 52, want);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << k;
  raster::sample_pixel(s, 150, 170, got);  // outside the dab
  raster::sample_pixel(before, 150, 170, want);
  EXPECT_EQ(got, want);
  EXPECT_LT(budget, 1u << 30);

  raster::Surface untouched = striped(200);
  uint64_t plenty = 1u << 30;
  const std::vector<Point> off{{300, 300}, {150, 150}};
  EXPECT_EQ(clone_in_vanishing_planes(m, untouched, {50, 50}, off, 20, 0.5, 1, plenty).dabs, 0u);
  EXPECT_EQ(untouched, before);

  uint64_t tiny = 100;  // a 20-pixel dab covers about 22 x 22
  raster::Surface limited = striped(200);
  const VanishingClone stopped = clone_in_vanishing_planes(m, limited, {50, 50}, points, 20, 0.5, 1, tiny);
  EXPECT_TRUE(stopped.over_budget);
  EXPECT_EQ(stopped.dabs, 0u);
  EXPECT_EQ(limited, before);
}

TEST(VanishingPaste, DefaultsPlaceAQuarterInAndClipToThePlane) {
  VanishingModel m;
  m.planes.push_back({Point{0, 0}, Point{100, 0}, Point{100, 100}, Point{0, 100}});
  m.focal = 100;
  m.principal = {50, 50};
  raster::Surface image = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, false});
  ASSERT_TRUE(raster::fill_region(image, {0, 0, 40, 40}, std::array<float, 3>{1, 0, 0}));
  auto out = paste_into_vanishing_plane(m, 0, image, {0, 0, 40, 40}, {0.25, 0.25}, 0.5);
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->format.alpha);
  std::array<float, 4> px{};
  raster::sample_pixel(*out, 50, 50, px);
  EXPECT_NEAR(px[0], 1, 1e-5);
  EXPECT_NEAR(px[3], 1, 1e-5);
  raster::sample_pixel(*out, 20, 50, px);
  EXPECT_EQ(px[3], 0);
  // Half the image falls beyond the plane's right edge: nothing shows there.
  auto over = paste_into_vanishing_plane(m, 0, image, {0, 0, 40, 40}, {0.75, 0.25}, 0.5);
  ASSERT_TRUE(over);
  const geom::Rect b = raster::surface_content_bounds(*over);
  EXPECT_LE(b.x1, 110);
  raster::sample_pixel(*over, 101, 50, px);
  EXPECT_EQ(px[3], 0);
  raster::sample_pixel(*over, 90, 50, px);
  EXPECT_NEAR(px[3], 1, 1e-5);
  EXPECT_FALSE(paste_into_vanishing_plane(m, 0, image, {0, 0, 0, 40}, {0.25, 0.25}, 0.5));
  // Ten planes wide, only the columns that land on the plane are resampled.
  auto ten = paste_into_vanishing_plane(m, 0, image, {0, 0, 40, 40}, {-4, 0.25}, 10);
  ASSERT_TRUE(ten);
  EXPECT_LE(raster::surface_content_bounds(*ten).width(), 320);  // not the 1,000 of the whole image
  raster::sample_pixel(*ten, 50, 50, px);
  EXPECT_NEAR(px[0], 1, 1e-5);
  // A source pixel spread over hundreds of planes would write far beyond the plane: nothing is pasted.
  EXPECT_FALSE(paste_into_vanishing_plane(m, 0, image, {0, 0, 40, 40}, {-500, 0.25}, 1000));
}

}  // namespace
}  // namespace qv::algo::vanishing_test
