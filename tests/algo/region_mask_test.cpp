// Colour regions grown from a seed and erasing through them: matching, contiguity, the softened edge,
// the erase and recolour rules per sample type, the selection's weight, and tiles left empty.
#include "algo/region_mask.hpp"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <random>
#include <vector>

namespace qv::algo::region_mask_test {
namespace {

constexpr uint32_t rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

// 6 x 3: a red 2 x 2 block at the left, a red column at x = 5 that does not touch it, grey elsewhere.
std::vector<uint32_t> two_islands() {
  const uint32_t red = rgba(200, 0, 0, 255), grey = rgba(90, 90, 90, 255);
  std::vector<uint32_t> px(18, grey);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) px[static_cast<size_t>(y * 6 + x)] = red;
  for (int y = 0; y < 3; ++y) px[static_cast<size_t>(y * 6 + 5)] = red;
  return px;
}

TEST(MaskRectValues, BytesInsideTheBoundsAndZeroOutsideInRowOrder) {
  // A 2 x 2 mask at (1, 1); the rectangle (0, 0)-(3, 2) takes one row above it and a column each side.
  const RegionMask mask{{1, 1, 3, 3}, {255, 51, 0, 102}};
  EXPECT_EQ(mask_rect_values(mask, {0, 0, 3, 2}), (std::vector<float>{0, 0, 0, 0, 1.0f, 0.2f}));
  EXPECT_EQ(mask_rect_values(mask, {2, 2, 4, 3}), (std::vector<float>{102 / 255.0f, 0}));
  EXPECT_EQ(mask_rect_values(mask, {5, 5, 7, 6}), (std::vector<float>{0, 0}));
  EXPECT_TRUE(mask_rect_values(mask, {}).empty());
}

TEST(FloodFillMask, ContiguousAndGlobalRegions) {
  const std::vector<uint32_t> px = two_islands();
  const geom::Rect rect{10, 20, 16, 23};  // the pixels sit at an offset on the canvas
  struct Case {
    bool contiguous;
    geom::Rect box;
    std::vector<uint8_t> coverage;
  };
  const Case cases[] = {
      {true, {10, 20, 12, 22}, {255, 255, 255, 255}},
      {false, {10, 20, 16, 23}, {255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    auto m = flood_fill_mask(px, rect, 11, 21, 0, c.contiguous, false);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->rect, c.box) << c.contiguous;
    EXPECT_EQ(m->coverage, c.coverage) << c.contiguous;
  }
}

TEST(FloodFillMask, ToleranceIsPerChannelAndTheSeedMustLieInside) {
  // A gradient of red steps of 10: tolerance 19.999 reaches one step (floor(19.999 + 0.001) = 20 reaches two).
  std::vector<uint32_t> px;
  for (uint8_t i = 0; i < 5; ++i) px.push_back(rgba(static_cast<uint8_t>(100 + 10 * i), 0, 0, 255));
  const geom::Rect rect{0, 0, 5, 1};
  EXPECT_EQ(flood_fill_mask(px, rect, 0, 0, 9.5f, true, false)->rect, (geom::Rect{0, 0, 1, 1}));
  EXPECT_EQ(flood_fill_mask(px, rect, 0, 0, 19.999f, true, false)->rect, (geom::Rect{0, 0, 3, 1}));
  EXPECT_EQ(flood_fill_mask(px, rect, 2, 0, -4.0f, true, false)->rect, (geom::Rect{2, 0, 3, 1}));
  EXPECT_FALSE(flood_fill_mask(px, rect, 5, 0, 32, true, false));
  EXPECT_FALSE(flood_fill_mask(px, rect, 0, -1, 32, true, false));
  EXPECT_FALSE(flood_fill_mask(std::span(px).first(3), rect, 0, 0, 32, true, false));
}

TEST(FloodFillMask, AntiAliasSoftensTheEdgeInsideTheCanvas) {
  // One matching pixel in the middle of a 3 x 3 canvas: the box grows to the whole canvas; the centre
  // sees 1 of 9 inside (255 x (1/18 + 0.5) = 141.7, rounded 142), each neighbour 1 of 9 outside (14.2). At the
  // canvas edge a single pixel at the corner sees itself repeated beyond the edge.
  std::vector<uint32_t> px(9, rgba(0, 0, 0, 255));
  px[4] = rgba(255, 255, 255, 255);
  auto m = flood_fill_mask(px, {0, 0, 3, 3}, 1, 1, 0, true, true);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->rect, (geom::Rect{0, 0, 3, 3}));
  EXPECT_EQ(m->coverage, (std::vector<uint8_t>{14, 14, 14, 14, 142, 14, 14, 14, 14}));
  std::vector<uint32_t> corner(4, rgba(0, 0, 0, 255));
  corner[0] = rgba(9, 9, 9, 255);
  auto c = flood_fill_mask(corner, {0, 0, 2, 2}, 0, 0, 0, true, true);
  ASSERT_TRUE(c);
  // (0,0): its five neighbours beyond the edges count as itself, so six of nine are inside:
  // 255 x (6/18 + 0.5) rounds to 213 (one of nine, had they counted as outside, gives 142).
  EXPECT_EQ(c->coverage[0], 213);
}

raster::Surface solid(raster::PixelFormat f, std::vector<float> px, const geom::Rect& r) {
  raster::Surface s = raster::new_surface(f);
  EXPECT_TRUE(raster::fill_region(s, r, px));
  return s;
}

std::vector<float> at(const raster::Surface& s, int32_t x, int32_t y) {
  std::vector<float> v(raster::samples_per_pixel(s.format));
  raster::sample_pixel(s, x, y, v);
  return v;
}

TEST(EraseMaskedRegion, ErasesByCoverageStrengthAndSelectionInEverySampleType) {
  for (raster::SampleType t : {raster::SampleType::U8, raster::SampleType::U16, raster::SampleType::F32}) {
    const raster::PixelFormat f{raster::ColorMode::Rgb, t, true};
    raster::Surface s = solid(f, {0.2f, 0.4f, 0.6f, 1.0f}, {0, 0, 4, 1});
    // Pixel 0 full coverage, 1 half, 2 full but unselected, 3 uncovered.
    RegionMask m{{0, 0, 4, 1}, {255, 128, 255, 0}};
    raster::Surface sel = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    ASSERT_TRUE(raster::fill_region(sel, {0, 0, 2, 1}, std::vector<float>{1.0f}));
    ASSERT_TRUE(raster::fill_region(sel, {3, 0, 4, 1}, std::vector<float>{1.0f}));
    const raster::Surface before = s;
    const geom::Rect changed = erase_masked_region(s, m, 0.5f, &sel, std::nullopt);
    EXPECT_EQ(changed, (geom::Rect{0, 0, 4, 1}));
    const float tol = t == raster::SampleType::F32 ? 1e-6f : 1.0f / 255.0f;
    EXPECT_NEAR(at(s, 0, 0)[3], 0.5f, tol);
    EXPECT_NEAR(at(s, 1, 0)[3], 1.0f - 0.5f * 128.0f / 255.0f, tol);
    EXPECT_EQ(at(s, 0, 0)[0], at(before, 0, 0)[0]);  // colour untouched
    EXPECT_EQ(at(s, 2, 0), at(before, 2, 0));
    EXPECT_EQ(at(s, 3, 0), at(before, 3, 0));
  }
}

TEST(EraseMaskedRegion, FullEraseClearsBytesAndDropsEmptiedTiles) {
  const raster::PixelFormat f{raster::ColorMode::Rgb, raster::SampleType::U8, true};
  raster::Surface s = solid(f, {1, 0, 0, 1}, {0, 0, 300, 2});
  RegionMask m{{0, 0, 256, 2}, std::vector<uint8_t>(512, 255)};
  EXPECT_EQ(erase_masked_region(s, m, 1.0f, nullptr, std::nullopt), (geom::Rect{0, 0, 256, 2}));
  EXPECT_FALSE(s.tiles.contains({0, 0}));
  EXPECT_TRUE(s.tiles.contains({1, 0}));
  EXPECT_EQ(at(s, 299, 1), (std::vector<float>{1, 0, 0, 1}));
}

TEST(EraseMaskedRegion, ReplacementColourAndRefusals) {
  const raster::PixelFormat rgb{raster::ColorMode::Rgb, raster::SampleType::U8, false};
  raster::Surface s = solid(rgb, {0, 0, 0}, {0, 0, 2, 1});
  RegionMask m{{0, 0, 2, 1}, {255, 255}};
  const raster::Surface before = s;
  // No alpha and nothing to paint with; no strength; NaN strength; a mask of the wrong length.
  EXPECT_TRUE(erase_masked_region(s, m, 1.0f, nullptr, std::nullopt).empty());
  EXPECT_TRUE(erase_masked_region(s, m, 0.0f, nullptr, std::vector<float>{1, 1, 1}).empty());
  EXPECT_TRUE(erase_masked_region(s, m, std::nanf(""), nullptr, std::vector<float>{1, 1, 1}).empty());
  EXPECT_TRUE(erase_masked_region(s, RegionMask{{0, 0, 2, 1}, {255}}, 1.0f, nullptr, std::vector<float>{1, 1, 1}).empty());
  EXPECT_EQ(s, before);
  // Strength above 1 counts as 1; the replacement pulls the colour, a missing channel counts as 0.
  EXPECT_EQ(erase_masked_region(s, m, 7.0f, nullptr, std::vector<float>{1, 0.5f}), (geom::Rect{0, 0, 2, 1}));
  EXPECT_EQ(at(s, 1, 0), (std::vector<float>{1, 128 / 255.0f, 0}));
}

// A pixel-by-pixel breadth-first flood with the per-channel rule, to hold the run-based one to.
std::vector<uint8_t> reference_flood(const std::vector<uint32_t>& px, size_t w, size_t h, size_t sx, size_t sy,
                                     uint32_t limit) {
  auto near = [&](uint32_t a, uint32_t b) {
    for (int c = 0; c < 4; ++c) {
      const int d = int((a >> (8 * c)) & 0xFF) - int((b >> (8 * c)) & 0xFF);
      if (uint32_t(d < 0 ? -d : d) > limit) return false;
    }
    return true;
  };
  std::vector<uint8_t> in(w * h, 0);
  const uint32_t seed = px[sy * w + sx];
  std::deque<std::pair<size_t, size_t>> q{{sx, sy}};
  in[sy * w + sx] = 1;
  while (!q.empty()) {
    const auto [x, y] = q.front();
    q.pop_front();
    const std::pair<int64_t, int64_t> steps[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& [dx, dy] : steps) {
      const int64_t nx = int64_t(x) + dx, ny = int64_t(y) + dy;
      if (nx < 0 || ny < 0 || nx >= int64_t(w) || ny >= int64_t(h)) continue;
      const size_t i = size_t(ny) * w + size_t(nx);
      if (in[i] || !near(px[i], seed)) continue;
      in[i] = 1;
      q.emplace_back(size_t(nx), size_t(ny));
    }
  }
  return in;
}

// Random mazes of walls, corridors one pixel wide and channel values near the limit, at widths around
// the eight-byte scan steps: the run-based flood, over packed pixels and over a surface, fills exactly
// the pixels the breadth-first one does.
TEST(FloodFillMask, RunsMatchAPixelByPixelFloodOnRandomMazes) {
  std::mt19937 rng(7);
  for (int round = 0; round < 60; ++round) {
    const size_t w = 1 + rng() % 70, h = 1 + rng() % 40;
    const uint32_t base_px = rgba(120, 60, 200, 255);
    std::vector<uint32_t> px(w * h, base_px);
    const int wall_rate = 20 + int(rng() % 40);
    for (uint32_t& p : px) {
      const int roll = int(rng() % 100);
      if (roll < wall_rate) p = rgba(0, 0, 0, 255);
      else if (roll < wall_rate + 10) p = rgba(uint8_t(120 + rng() % 21 - 10), 60, uint8_t(200 - rng() % 12), 255);
    }
    const size_t sx = rng() % w, sy = rng() % h;
    px[sy * w + sx] = base_px;
    const float tolerance = float(rng() % 12);
    const geom::Rect rect{-3, 5, int32_t(-3 + w), int32_t(5 + h)};
    const std::vector<uint8_t> want = reference_flood(px, w, h, sx, sy, uint32_t(tolerance));
    const auto got = flood_fill_mask(px, rect, int32_t(sx) - 3, int32_t(sy) + 5, tolerance, true, false);
    ASSERT_TRUE(got);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        const int32_t cx = int32_t(x) - 3, cy = int32_t(y) + 5;
        const bool in_box = got->rect.contains(cx, cy);
        const uint8_t v =
            in_box ? got->coverage[size_t(cy - got->rect.y0) * size_t(got->rect.width()) + size_t(cx - got->rect.x0)] : 0;
        ASSERT_EQ(v != 0, want[y * w + x] != 0) << "round " << round << " at " << x << "," << y;
      }

    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    std::vector<float> values;
    for (uint32_t p : px)
      for (int c = 0; c < 4; ++c) values.push_back(float((p >> (8 * c)) & 0xFF) / 255.0f);
    ASSERT_TRUE(raster::write_region(s, rect, values));
    for (const bool contiguous : {true, false}) {
      const auto over_surface =
          flood_fill_surface(s, rect, int32_t(sx) - 3, int32_t(sy) + 5, tolerance, contiguous, round % 2 == 0);
      const auto over_picture = flood_fill_mask(region_to_rgba8(s, rect), rect, int32_t(sx) - 3, int32_t(sy) + 5,
                                                tolerance, contiguous, round % 2 == 0);
      ASSERT_TRUE(over_surface && over_picture);
      EXPECT_EQ(*over_surface, *over_picture) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace qv::algo::region_mask_test
