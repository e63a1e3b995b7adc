// Sky and focus area selection on drawn fixtures.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>

#include "algo/segment/focus.hpp"
#include "algo/segment/sky.hpp"
#include "segment_fixtures.hpp"

namespace qv::algo::sky_focus_test {
namespace {

using namespace segment_fixtures;

// Checks sky and focus selection on synthetic pictures where the right answer is known from how
// they were drawn. The sky tests go from the colour score, through whole selections, to the
// rendering of a single tile, with CountingSource showing when full-resolution pixels are read.
// The focus tests cover the curve that turns measures into coverage, images with no detail, and a
// sharp patch on a smooth field. A selection that finds nothing returns an empty optional, so the
// tests check it before reading the mask.
TEST(Sky, ColourCues) {
  EXPECT_FLOAT_EQ(sky_color_likelihood(0.3f, 0.5f, 0.9f), 1.0f);
  EXPECT_EQ(sky_color_likelihood(0.4f, 0.3f, 0.1f), 0.0f);
  EXPECT_GT(sky_color_likelihood(0.85f, 0.85f, 0.86f), 0.9f);  // overcast
}

TEST(Sky, UniformBlueIsAllSkyAndUntrimmed) {
  const geom::Rect rect{0, 0, 300, 200};
  const std::optional<RegionMask> m = select_sky(ImagePixelSource(flat(300, 200, {0.3f, 0.5f, 0.9f})), rect, 50, 50);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rect, rect);
  // Full coverage is expected right up to the rectangle's border, with no softening where the
  // image ends.
  EXPECT_TRUE(std::all_of(m->coverage.begin(), m->coverage.end(), [](uint8_t v) { return v == 255; }));
}

TEST(Sky, FindsSkyAboveTexturedGround) {
  const uint64_t w = 320, h = 240, horizon = 100;
  CountingSource src(sky_over_ground(w, h, horizon));
  const std::optional<RegionMask> m = select_sky(src, {0, 0, int32_t(w), int32_t(h)}, 50, 50);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rect.y0, 0);
  EXPECT_LE(m->rect.y1, int32_t(horizon) + 8);
  // Indexes relative to the mask's own box, so the points asked for must lie inside m->rect.
  auto at = [&](int32_t x, int32_t y) { return m->coverage[size_t(y - m->rect.y0) * size_t(m->rect.width()) + size_t(x - m->rect.x0)]; };
  EXPECT_EQ(at(160, 20), 255);
  // Six rows above the horizon the sky must still be almost solid, so the edge filter may not eat
  // far into it.
  EXPECT_GE(at(160, int32_t(horizon) - 6), 250);
  EXPECT_GT(src.reads.load(), 0);  // the border tiles were filtered
}

TEST(Sky, NoSkyInTheTopBand) {
  const std::optional<RegionMask> m =
      select_sky(ImagePixelSource(sky_over_ground(200, 100, 0)), {0, 0, 200, 100}, 50, 50);
  EXPECT_FALSE(m);
  // Sky blue throughout, but an image 3 pixels wide is too narrow to be analysed and gives no
  // selection.
  EXPECT_FALSE(select_sky(ImagePixelSource(flat(3, 50, {0.3f, 0.5f, 0.9f})), {0, 0, 3, 50}, 50, 50));
}

TEST(Sky, UniformTilesDoNotReadPixels) {
  const std::vector<float> ones(4, 1.0f), zeros(4, 0.0f);
  CountingSource src(flat(64, 64, {0, 0, 0}));
  // A 2 x 2 grid at scale 32 covers the 64 x 64 rectangle, and the tile is its upper left quarter.
  const geom::Rect rect{0, 0, 64, 64}, tile{0, 0, 32, 32};
  EXPECT_EQ(render_sky_tile(tile, rect, {ones, 2, 2}, 32, 3, 0.01f, 0.2f, src), std::vector<uint8_t>(1024, 255));
  EXPECT_EQ(render_sky_tile(tile, rect, {zeros, 2, 2}, 32, 3, 0.01f, 0.2f, src), std::vector<uint8_t>(1024, 0));
  // Has to come before the next tile, which does read: grid values of solid 1 or 0 settle the
  // result without touching the image.
  EXPECT_EQ(src.reads.load(), 0);
  const std::vector<float> half(4, 0.5f);
  const std::vector<uint8_t> mid = render_sky_tile(tile, rect, {half, 2, 2}, 32, 3, 0.01f, 0.2f, src);
  // The image has one colour, so filtering leaves 0.5 as it is, and 127.5 rounds up to 128.
  EXPECT_EQ(mid[100], 128);
  EXPECT_EQ(src.reads.load(), 1);
}

TEST(Focus, RowsFollowTheContrastCurve) {
  // The values sit on the ends and the middle of the curve: 1/3 gives 0, 2/3 gives 255 and 0.5,
  // halfway between them, gives 128.
  const std::vector<float> m{0.5f, 1.0f / 3, 2.0f / 3, 0.0f};
  std::vector<uint8_t> out(4 * 1);
  render_focus_rows(out, 0, 4, {m, 4, 1}, 1.0f);
  EXPECT_EQ(out, (std::vector<uint8_t>{128, 0, 255, 0}));
}

TEST(Focus, FlatImageHasNoFocus) {
  EXPECT_FALSE(select_focus_area(ImagePixelSource(flat(80, 60, {0.4f, 0.4f, 0.4f})), {0, 0, 80, 60}, 0.5f, 0));
  // Too narrow to measure, so it ends without a selection whatever its content.
  EXPECT_FALSE(select_focus_area(ImagePixelSource(flat(3, 60, {0.4f, 0.4f, 0.4f})), {0, 0, 3, 60}, 0.5f, 0));
  const std::vector<float> fm = focus_measure_map(flat(10, 10, {0.4f, 0.4f, 0.4f}), 0);
  EXPECT_TRUE(std::all_of(fm.begin(), fm.end(), [](float v) { return v == 0; }));
}

TEST(Focus, SharpSquareOnABlur) {
  const uint64_t w = 200, h = 160;
  RgbImage img = flat(w, h, {0, 0, 0});
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> u(0, 1);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const bool in = x >= 60 && x < 140 && y >= 40 && y < 120;
      // Noise fills the square from (60, 40) to (140, 120). Outside it the waves change by about
      // 0.01 per pixel at most, so there is brightness variation but no fine detail.
      const float v = in ? u(rng) : 0.5f + 0.2f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.04f);
      img.pixels[size_t(y * w + x)] = {v, v, v};
    }
  const std::optional<RegionMask> m = select_focus_area(ImagePixelSource(img), {0, 0, int32_t(w), int32_t(h)}, 0.5f, 0);
  ASSERT_TRUE(m);
  auto at = [&](int32_t x, int32_t y) -> int {
    // The mask may be trimmed to the focused area, so points outside its box count as uncovered.
    if (!m->rect.contains(x, y)) return 0;
    return m->coverage[size_t(y - m->rect.y0) * size_t(m->rect.width()) + size_t(x - m->rect.x0)];
  };
  EXPECT_EQ(at(100, 80), 255);
  EXPECT_EQ(at(10, 10), 0);
  EXPECT_EQ(at(190, 150), 0);
}

}  // namespace
}  // namespace qv::algo::sky_focus_test
