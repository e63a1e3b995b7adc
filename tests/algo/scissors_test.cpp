// The live wire: luminance, 3 x 3 means, snapping, predecessor tracing and the path search, with the
// trail points that once made the corridor endless.
#include "algo/scissors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace qv::algo::scissors_test {
namespace {

LumaImage image_of(size_t w, size_t h, float (*f)(size_t, size_t)) {
  LumaImage im{std::vector<float>(w * h), w, h};
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) im.values[y * w + x] = f(x, y);
  return im;
}

// A vertical step between columns 9 and 10, weaker than the strongest edge a 0..255 image can hold.
LumaImage step_image() {
  return image_of(20, 20, [](size_t x, size_t) { return x >= 10 ? 200.0f : 0.0f; });
}

bool eight_connected(const std::vector<ScissorsPoint>& path) {
  for (size_t i = 1; i < path.size(); ++i)
    if (std::abs(path[i].x - path[i - 1].x) > 1 || std::abs(path[i].y - path[i - 1].y) > 1 || path[i] == path[i - 1])
      return false;
  return true;
}

TEST(Scissors, LumaMeansAndTracing) {
  const std::vector<uint8_t> rgb{10, 20, 30, 255, 0, 0};
  const LumaImage l = build_luma_image(rgb, 2, 1, 3);
  EXPECT_FLOAT_EQ(l.values[0], (0.299f * 10 + 0.587f * 20) + 0.114f * 30);
  EXPECT_EQ(build_luma_image(std::vector<uint8_t>{7, 9}, 1, 1, 2).values[0], 7.0f);

  const std::vector<float> grid{1, 2, 3, 4};
  EXPECT_FLOAT_EQ(box_mean3(grid, 2, 2, 0, 0, 0, 0), (4 * 1 + 2 * 2 + 2 * 3 + 4) / 9.0f);
  const std::vector<float> flat(9, 5.0f);
  EXPECT_FLOAT_EQ(box_mean3(flat, 3, 3, 1, 1, -1, 0), 5.0f);

  ScissorsPathMap map;
  map.width = 4;
  map.height = 2;
  map.origin_x = 10;
  map.origin_y = 20;
  map.seed_x = 11;
  map.seed_y = 20;
  map.predecessor.assign(8, ScissorsPathMap::kNoPredecessor);
  map.predecessor[2] = 1;
  EXPECT_EQ(trace_scissors_path(map, 12, 20), (std::vector<ScissorsPoint>{{11, 20}, {12, 20}}));
  EXPECT_EQ(trace_scissors_path(map, 99, 20), (std::vector<ScissorsPoint>{{11, 20}, {99, 20}}));
  EXPECT_EQ(trace_scissors_path(map, 13, 21), (std::vector<ScissorsPoint>{{13, 21}}));
}

TEST(Scissors, SnapsToTheStrongestNearEdge) {
  const LumaImage im = step_image();
  // Two pixels left of the step: the step pixels on the pointer's row score best.
  EXPECT_EQ(snap_to_edge(im, 7.0f, 5.0f, 3.0f, 0.1f), (ScissorsPoint{9, 5}));
  EXPECT_EQ(snap_to_edge(im, 3.0f, 5.0f, 0.4f, 0.0f), (ScissorsPoint{3, 5})) << "no edge within reach";
  EXPECT_EQ(snap_to_edge(im, 8.0f, 5.0f, 3.0f, 1.0f), (ScissorsPoint{8, 5})) << "1020 is beyond any step";
  EXPECT_EQ(snap_to_edge(im, -50.0f, 1e9f, 2.0f, 0.1f), (ScissorsPoint{0, 19}));
  // Equal scores: the upper row wins.
  const LumaImage dot = image_of(9, 9, [](size_t x, size_t y) { return x == 4 && y == 4 ? 255.0f : 0.0f; });
  EXPECT_EQ(snap_to_edge(dot, 4.0f, 4.0f, 1.0f, 0.0f), (ScissorsPoint{4, 3}));
}

TEST(Scissors, PathFollowsTheEdgeAndStaysConnected) {
  const LumaImage im = step_image();
  const auto path = magnetic_lasso_path(im, 9, 2, {}, 9.0f, 16.0f, 4.0f, 0.1f);
  ASSERT_GE(path.size(), 2u);
  EXPECT_EQ(path.front(), (ScissorsPoint{9, 2}));
  EXPECT_EQ(path.back().y, 16);
  EXPECT_TRUE(eight_connected(path));
  for (const ScissorsPoint& p : path) EXPECT_TRUE(p.x == 9 || p.x == 10) << p.x << "," << p.y;

  const LumaImage flat = image_of(16, 16, [](size_t, size_t) { return 80.0f; });
  EXPECT_EQ(magnetic_lasso_path(flat, 5, 5, {}, 5.0f, 5.0f, 10.0f, 0.1f), (std::vector<ScissorsPoint>{{5, 5}}));
  const auto straight = magnetic_lasso_path(flat, 2, 8, {}, 12.0f, 8.0f, 3.0f, 0.1f);
  EXPECT_EQ(straight.size(), 11u);
  EXPECT_TRUE(eight_connected(straight));
}

TEST(Scissors, FarAndNonFiniteTrailPointsEndQuickly) {
  const LumaImage im = step_image();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<float, float>> trails[] = {
      {{1e30f, 1e30f}},
      {{nan, 3.0f}, {9.0f, 8.0f}},
      {{-inf, inf}},
      {{-1e38f, 5.0f}, {1e38f, 5.0f}},
  };
  for (const auto& trail : trails) {
    const auto path = magnetic_lasso_path(im, 9, 2, trail, 9.0f, 16.0f, 4.0f, 0.1f);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back().y, 16);
    EXPECT_TRUE(path.size() == 1 || eight_connected(path));
  }
  // A huge width covers the image in one corridor; a NaN width counts as 1.
  EXPECT_TRUE(eight_connected(magnetic_lasso_path(im, 9, 2, {}, 9.0f, 16.0f, 1e30f, 0.1f)));
  EXPECT_FALSE(magnetic_lasso_path(im, 9, 2, {}, 9.0f, 16.0f, nan, nan).empty());
}

TEST(Scissors, PathsOverTexturedImagesKeepTheirPoints) {
  // Textured images with a bright disc, trails that run near and past the borders, several widths and
  // contrasts: the search's order among equal costs and every cost term decide these paths, so each
  // one is pinned by its length and a hash of its points.
  struct Case {
    int k;
    size_t size;
    uint64_t hash;
  };
  const Case cases[] = {{0, 86, 0xaee1a68ac58850b1ull}, {3, 236, 0xbcf0a0ad73d3d60full},
                        {6, 399, 0x0479a76c0b13f5b8ull}, {9, 571, 0xab37cd904fe04f12ull}};
  for (const Case& t : cases) {
    const int k = t.k;
    const size_t w = 60 + 37 * size_t(k), h = 50 + 23 * size_t(k);
    uint32_t seed = 7 + uint32_t(k);
    LumaImage im{std::vector<float>(w * h), w, h};
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const bool disc = (x - w / 2) * (x - w / 2) + (y - h / 3) * (y - h / 3) < w * h / 9;
        im.values[y * w + x] = float((x / 7 + y / 5) % 3 * 60) + float(seed >> 27) + (disc ? 90.0f : 0.0f);
      }
    std::vector<std::pair<float, float>> trail;
    for (int i = 1; i < 5; ++i)
      trail.emplace_back(float(w) * 0.2f * float(i) - float(k), float(h) * (0.1f + 0.2f * float(i % 3)));
    const float width = 3.0f + 7.0f * float(k % 4);
    const auto path = magnetic_lasso_path(im, k % 3, int32_t(h / 2), trail, float(w) - 2.0f, float(h) - float(k),
                                          width, 0.05f * float(k % 3));
    uint64_t hash = 1469598103934665603ull;
    for (const ScissorsPoint& p : path)
      hash = ((hash ^ uint32_t(p.x)) * 1099511628211ull ^ uint32_t(p.y)) * 1099511628211ull;
    EXPECT_EQ(path.size(), t.size) << k;
    EXPECT_EQ(hash, t.hash) << k;
    EXPECT_TRUE(eight_connected(path)) << k;
  }
}

}  // namespace
}  // namespace qv::algo::scissors_test
