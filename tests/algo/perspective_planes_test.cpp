// Perspective warp planes: one plane is one projective map, shared corners join within half a pixel,
// shared edges map without a seam, the first of two overlapping planes wins, and the automatic level
// and upright adjustment moves destination corners only.
#include "algo/perspective_planes.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::algo::perspective_planes_test {
namespace {

using Quad = std::array<geom::Point, 4>;

PlaneQuad plane(const Quad& src, const Quad& dst) { return {src, dst}; }

// Corners run top left, top right, bottom right, bottom left, so edge k goes from corner k to
// corner k + 1, wrapping round. The two squares meet at x = 100, which is edge 1 of kLeft and edge
// 3 of kRight; the neighbour checks below rely on that numbering.
const Quad kLeft = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
const Quad kRight = {{{100, 0}, {200, 0}, {200, 100}, {100, 100}}};

TEST(PerspectivePlanes, OnePlaneIsOneProjectiveMap) {
  const Quad dst = {{{10, 5}, {120, 20}, {110, 130}, {-5, 90}}};
  const std::vector<PlaneQuad> quads{plane(kLeft, dst)};
  const auto planes = build_perspective_warp(quads);
  ASSERT_TRUE(planes);
  // kLeft is an axis-aligned square of 100, so the rectangle homography gives an independent
  // reference for the same map. It is applied by hand, with the divide by w. The last point, (150,
  // -40), lies outside the square and must still follow the plane's own map.
  const geom::Matrix3 m = *geom::rect_to_quad_homography({0, 0, 100, 100}, dst);
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {50.0, 30.0}, {100.0, 100.0}, {150.0, -40.0}}) {
    const geom::Point got = perspective_warp_point(*planes, x, y);
    const double w = m[6] * x + m[7] * y + m[8];
    EXPECT_NEAR(got.x, (m[0] * x + m[1] * y + m[2]) / w, 1e-9) << x << "," << y;
    EXPECT_NEAR(got.y, (m[3] * x + m[4] * y + m[5]) / w, 1e-9) << x << "," << y;
  }
  // Unmoved planes map every point to itself.
  const std::vector<PlaneQuad> still{plane(kLeft, kLeft), plane(kRight, kRight)};
  const auto same = build_perspective_warp(still);
  ASSERT_TRUE(same);
  const geom::Point p = perspective_warp_point(*same, 137.5, 42.25);
  EXPECT_NEAR(p.x, 137.5, 1e-9);
  EXPECT_NEAR(p.y, 42.25, 1e-9);
}

TEST(PerspectivePlanes, JoiningNeighboursAndDegenerateQuads) {
  Quad right = kRight;
  // Corners at 100 and 100.4 are within half a pixel and meet at their mean, 100.2. Source and
  // destination corners are both moved.
  right[0].x += 0.4, right[3].x += 0.4;
  std::vector<PlaneQuad> quads{plane(kLeft, kLeft), plane(right, right)};
  join_shared_corners(quads);
  EXPECT_EQ(quads[0].src[1].x, 100.2);
  EXPECT_EQ(quads[1].src[0].x, 100.2);
  EXPECT_EQ(quads[1].dst[3].x, 100.2);
  // The quads given here are the unjoined ones, so the build has to find the shared edge despite
  // the 0.4 gap. A neighbour entry is indexed by edge and holds a plane's index; since 0 is a
  // valid index, an outer edge is marked by an empty entry instead.
  const auto joined = build_perspective_warp(std::vector<PlaneQuad>{plane(kLeft, kLeft), plane(right, right)});
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->planes[0].neighbours[1], 1u);
  EXPECT_EQ(joined->planes[1].neighbours[3], 0u);
  EXPECT_FALSE(joined->planes[0].neighbours[0]);

  Quad apart = kRight;
  // At 0.6 the gap is past half a pixel, so the planes stay strangers and the edge has no
  // neighbour.
  apart[0].x += 0.6, apart[3].x += 0.6;
  const auto separate = build_perspective_warp(std::vector<PlaneQuad>{plane(kLeft, kLeft), plane(apart, apart)});
  ASSERT_TRUE(separate);
  EXPECT_FALSE(separate->planes[0].neighbours[1]);

  EXPECT_FALSE(build_perspective_warp({}));
  const Quad line = {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}};
  // One quad with its corners on a line makes the whole build fail, even though the other plane is
  // usable.
  EXPECT_FALSE(build_perspective_warp(std::vector<PlaneQuad>{plane(kLeft, kLeft), plane(line, kRight)}));
}

TEST(PerspectivePlanes, SharedEdgeHasNoSeamAndFirstPlaneWins) {
  // The two planes' own maps disagree along x = 100: the left pulls its right edge up, the right does not.
  const Quad left_dst = {{{0, 0}, {100, -20}, {100, 80}, {0, 100}}};
  // At x = 100 the left map moves points up by 20 and the right map leaves them alone, so without
  // blending the two sides would differ by 20 pixels.
  const Quad right_dst = {{{100, 0}, {200, 0}, {200, 100}, {100, 100}}};
  const auto planes = build_perspective_warp(std::vector<PlaneQuad>{plane(kLeft, left_dst), plane(kRight, right_dst)});
  ASSERT_TRUE(planes);
  for (double y : {0.0, 25.0, 50.0, 99.0}) {
    // The two samples straddle the edge so closely that a continuous map can differ only by a tiny
    // amount, while a jump from one plane's map to the other's would be far over the tolerance.
    const geom::Point from_left = perspective_warp_point(*planes, 100 - 1e-12, y);
    const geom::Point from_right = perspective_warp_point(*planes, 100 + 1e-7, y);
    EXPECT_NEAR(from_left.x, from_right.x, 1e-5) << y;
    EXPECT_NEAR(from_left.y, from_right.y, 1e-5) << y;
  }
  // Overlapping layouts: a point inside both takes the first plane's map.
  const Quad shifted = {{{50, 0}, {150, 0}, {150, 100}, {50, 100}}};
  // The second plane moves everything right by 450. At x = 75 both planes contain the point and
  // the first leaves it at 75, where the second would give 525; at x = 125 only the second
  // contains it, giving 575.
  const Quad far = {{{500, 0}, {600, 0}, {600, 100}, {500, 100}}};
  const auto overlap = build_perspective_warp(std::vector<PlaneQuad>{plane(kLeft, kLeft), plane(shifted, far)});
  ASSERT_TRUE(overlap);
  EXPECT_NEAR(perspective_warp_point(*overlap, 75, 50).x, 75, 1e-9);
  EXPECT_NEAR(perspective_warp_point(*overlap, 125, 50).x, 575, 1e-9);
}

TEST(PerspectivePlanes, LevelAndStraighten) {
  const Quad dst = {{{0, 0}, {100, 10}, {104, 110}, {4, 100}}};
  std::vector<PlaneQuad> level{plane(kLeft, dst)};
  // Level gives both ends of a near-horizontal edge their mean y: the top edge runs from 0 to 10
  // and settles at 5. The x values stay as they were.
  straighten_perspective_planes(level, StraightenMode::Level);
  EXPECT_EQ(level[0].dst[0].y, 5);
  EXPECT_EQ(level[0].dst[1].y, 5);
  EXPECT_EQ(level[0].dst[3].x, 4);
  EXPECT_EQ(level[0].src, kLeft);
  std::vector<PlaneQuad> upright{plane(kLeft, dst)};
  // Straighten does the same for near-vertical edges in x: the left edge runs from 0 to 4 and
  // settles at 2, while the tilted top edge keeps its y of 10.
  straighten_perspective_planes(upright, StraightenMode::Straighten);
  EXPECT_EQ(upright[0].dst[0].x, 2);
  EXPECT_EQ(upright[0].dst[3].x, 2);
  EXPECT_EQ(upright[0].dst[1].y, 10);
  // Exactly 45 degrees counts as horizontal.
  std::vector<PlaneQuad> diagonal{plane(kLeft, {{{0, 0}, {10, 10}, {10, 110}, {0, 100}}})};
  straighten_perspective_planes(diagonal, StraightenMode::Both);
  EXPECT_EQ(diagonal[0].dst[0].y, diagonal[0].dst[1].y);
}

}  // namespace
}  // namespace qv::algo::perspective_planes_test
