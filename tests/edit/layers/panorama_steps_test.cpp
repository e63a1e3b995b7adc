// The shared panorama steps: the size and memory refusal, the levels and reduction the merge picks,
// the blend order, the warp's two paths, seam masks and gains, and the edge fill.
#include "edit/layers/panorama_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "support/doc_fixture.hpp"
#include "support/photo_fixture.hpp"

namespace qv::edit::panorama_steps_test {
namespace {

const raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

raster::Surface solid(const geom::Rect& r, std::vector<float> px, raster::PixelFormat f = kRgba8) {
  raster::Surface s = raster::new_surface(f);
  EXPECT_TRUE(raster::fill_region(s, r, px));
  return s;
}

std::array<float, 4> at(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> px{};
  raster::sample_pixel(s, x, y, px);
  return px;
}

TEST(PanoramaSteps, OversizedOrOverBudgetCanvasesAreRefusedWithTheirSize) {
  EXPECT_EQ(panorama_size_error(30001, 20000, 0, UINT64_MAX),
            "the panorama would be 30001×20000 px; try another layout");
  EXPECT_EQ(panorama_size_error(25000, 25000, 0, UINT64_MAX),
            "the panorama would be 25000×25000 px; try another layout");  // 6.25e8 px
  EXPECT_EQ(panorama_size_error(30000, 20000, 100, 1000), std::nullopt);
  // Within the side and area caps, the memory the blend's buffers need decides.
  const uint64_t bytes = panorama_memory_bytes(20000, 20000, 3, std::vector<uint64_t>(10, 24'000'000));
  EXPECT_GT(bytes, uint64_t{20} << 30);
  EXPECT_EQ(panorama_size_error(20000, 20000, bytes, uint64_t{16} << 30),
            "the panorama would be 20000×20000 px; try another layout");
  EXPECT_EQ(panorama_size_error(2000, 1000, panorama_memory_bytes(2000, 1000, 3, std::vector<uint64_t>{1'000'000}),
                                uint64_t{16} << 30),
            std::nullopt);
  EXPECT_EQ(panorama_memory_bytes(UINT64_MAX, 2, 3, {}), UINT64_MAX);
}

TEST(PanoramaSteps, LevelsAndReduction) {
  EXPECT_EQ(panorama_blend_levels(16, 5000, true), 1u);
  EXPECT_EQ(panorama_blend_levels(20, 5000, true), 2u);
  EXPECT_EQ(panorama_blend_levels(600, 800, true), 7u);
  EXPECT_EQ(panorama_blend_levels(600, 800, false), 1u);
  EXPECT_EQ(registration_reduction(1000), 1u);
  EXPECT_EQ(registration_reduction(1200), 1u);
  EXPECT_EQ(registration_reduction(5000), 5u);
}

TEST(PanoramaSteps, BlendOrderStartsAtTheReferenceThenNearestCentres) {
  const std::vector<raster::Surface> images{solid({0, 0, 10, 10}, {1, 0, 0, 1}), solid({100, 0, 110, 10}, {1, 0, 0, 1}),
                                            solid({20, 0, 30, 10}, {1, 0, 0, 1}), solid({-20, 0, -10, 10}, {1, 0, 0, 1})};
  EXPECT_EQ(blend_order(images, 0), (std::vector<size_t>{0, 2, 3, 1}));
  EXPECT_EQ(blend_order(images, 9), (std::vector<size_t>{3, 0, 2, 1}));
  EXPECT_TRUE(blend_order({}, 0).empty());
}

TEST(PanoramaSteps, WarpMovesByTheOffsetAndRefusesASingularMatrix) {
  const raster::Surface s = solid({0, 0, 8, 8}, {0.2f, 0.4f, 0.6f, 1});
  algo::PanoramaTransform c;
  c.centre_x = c.centre_y = 0;
  for (double k1 : {0.0, 1e-9}) {  // the projective path, then the mapped one
    c.k1 = k1;
    auto w = warp_by_homography(s, {0, 0, 8, 8}, c, 10, 20, raster::Interpolation::Bilinear);
    ASSERT_TRUE(w);
    const geom::Rect b = raster::surface_content_bounds(*w);
    EXPECT_NEAR(b.x0, 10, 1) << k1;
    EXPECT_NEAR(b.y0, 20, 1) << k1;
    EXPECT_NEAR(at(*w, 14, 24)[1], 0.4f, 0.01f) << k1;
  }
  c.k1 = 0;
  c.matrix = {1, 0, 0, 2, 0, 0, 0, 0, 1};
  EXPECT_FALSE(warp_by_homography(s, {0, 0, 8, 8}, c, 0, 0, raster::Interpolation::Bilinear));
  c.projection = algo::kNotPlaced;
  EXPECT_FALSE(warp_by_homography(s, {0, 0, 8, 8}, c, 0, 0, raster::Interpolation::Bilinear));
  // The placement record carries every field across.
  algo::PanoramaTransform curved{2.5, 3, 4, 1e-3, {1, 0, 5, 0, 1, 6, 0, 0, 1}, 1};
  EXPECT_EQ(camera_of(placement_of(curved)), curved);
}

TEST(PanoramaSteps, SeamsSplitTheOverlapAndGainsMatchTones) {
  // Two 8-bit images over a 64 x 16 canvas overlapping in 24..40; the right one twice as bright.
  const std::vector<raster::Surface> images{solid({0, 0, 40, 16}, {0.4f, 0.4f, 0.4f, 1}),
                                            solid({24, 0, 64, 16}, {0.8f, 0.8f, 0.8f, 1})};
  const geom::Rect canvas{0, 0, 64, 16};
  BlendedPanorama hard = blend_panorama_layers(images, canvas, std::vector<size_t>{0, 1}, false, false);
  ASSERT_EQ(hard.layers.size(), 2u);
  // Without seamless blending each layer keeps its own colour; every covered pixel has one owner.
  EXPECT_NEAR(at(hard.layers[1].pixels, 30, 5)[0], 0.8f, 0.01f);
  for (int32_t x : {2, 30, 38, 50}) {
    const float m0 = at(hard.layers[0].mask, x, 5)[0], m1 = at(hard.layers[1].mask, x, 5)[0];
    EXPECT_FLOAT_EQ(m0 + m1, 1.0f) << x;
  }
  EXPECT_EQ(at(hard.layers[0].mask, 2, 5)[0], 1.0f);
  EXPECT_EQ(at(hard.layers[1].mask, 60, 5)[0], 1.0f);
  EXPECT_EQ(hard.gains[1], std::vector<float>(3, 1.0f));

  // Compensated, both meet halfway (in log terms): the dark one is lifted, the bright one lowered.
  BlendedPanorama matched = blend_panorama_layers(images, canvas, std::vector<size_t>{0, 1}, true, true);
  EXPECT_NEAR(matched.gains[1][0] / matched.gains[0][0], 2.0f, 0.01f);
  EXPECT_NEAR(at(matched.composite, 60, 5)[0], 0.566f, 0.02f);
  EXPECT_NEAR(at(matched.composite, 2, 5)[0], 0.566f, 0.02f);
  EXPECT_EQ(at(matched.composite, 60, 5)[3], 1.0f);
}

TEST(PanoramaSteps, VignettingIsFittedWithTheGainsAndDividedOut) {
  // Two 340 x 300 views of one drawn scene on a 560 x 300 canvas, 120 px in common, each darkened by
  // e^(-0.3 r^2) around its own centre and the right one also by a gain of 0.8.
  const std::vector<float> scene = test::drawn_scene(560, 300);
  VignetteInput input;
  std::vector<raster::Surface> images;
  for (int32_t x0 : {0, 220}) {
    std::vector<float> px(340 * 300 * 4);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 340; ++x) {
        const double dx = x + 0.5 - 170, dy = y + 0.5 - 150;
        const double fall = std::exp(-0.3 * (dx * dx + dy * dy) / (0.25 * (340.0 * 340 + 300.0 * 300))) *
                            (x0 == 0 ? 1.0 : 0.8);
        for (int c = 0; c < 3; ++c)
          px[(y * 340 + x) * 4 + c] = float(scene[(size_t(y) * 560 + size_t(x0 + x)) * 3 + c] * fall);
        px[(y * 340 + x) * 4 + 3] = 1.0f;
      }
    raster::Surface s = raster::new_surface(kRgba8);
    ASSERT_TRUE(raster::write_region(s, {x0, 0, x0 + 340, 300}, px));
    images.push_back(std::move(s));
    algo::PanoramaTransform c;
    c.matrix = {1, 0, double(x0), 0, 1, 0, 0, 0, 1};
    input.cameras.push_back(c);
    input.sizes.push_back({340, 300});
  }
  EXPECT_NEAR(*vignette_radius2(input.cameras[1], input.sizes[1], 0, 0, 220, 0), 1.0, 1e-9);
  const BlendedPanorama b = blend_panorama_layers(images, {0, 0, 560, 300}, std::vector<size_t>{0, 1}, true, true, &input);
  EXPECT_NEAR(b.vignette[0] + b.vignette[1], -0.3, 0.08);
  EXPECT_NEAR(b.gains[1][0] / b.gains[0][0], 0.8f, 0.03f);
  // The corrected layers show the scene out to their corners: one brightness from corner to centre,
  // and both layers alike.
  double first = 0;
  for (const auto& [layer, x, y] : {std::tuple{0, 100, 150}, std::tuple{0, 8, 8}, std::tuple{1, 550, 290}, std::tuple{1, 440, 150}}) {
    const auto px = at(b.layers[size_t(layer)].pixels, x, y);
    double shown = 0, truth = 0;
    for (int c = 0; c < 3; ++c) shown += px[c], truth += scene[(size_t(y) * 560 + size_t(x)) * 3 + c];
    if (first == 0) first = shown / truth;
    EXPECT_NEAR(shown / truth, first, 0.06) << x << "," << y;
  }
}

TEST(PanoramaSteps, AnImageOutsideTheCanvasGetsAnEmptyLayer) {
  const std::vector<raster::Surface> images{solid({0, 0, 16, 16}, {0.5f, 0.5f, 0.5f, 1}),
                                            solid({100, 100, 110, 110}, {1, 1, 1, 1})};
  BlendedPanorama b = blend_panorama_layers(images, {0, 0, 16, 16}, std::vector<size_t>{0, 1}, true, true);
  EXPECT_TRUE(raster::surface_content_bounds(b.layers[1].pixels).empty());
  EXPECT_TRUE(raster::surface_content_bounds(b.layers[1].mask).empty());
  EXPECT_NEAR(at(b.layers[0].pixels, 8, 8)[0], 0.5f, 0.01f);
}

TEST(PanoramaSteps, EdgeFillKeepsOpaquePixelsAndBlendsPartialOnes) {
  raster::Surface s = solid({0, 0, 40, 30}, {0.3f, 0.6f, 0.9f, 1});
  const raster::Surface opaque = fill_panorama_edges(s, {0, 0, 40, 30});
  for (int32_t x : {0, 20, 39}) EXPECT_EQ(at(opaque, x, 10), at(s, x, 10));
  // A transparent band and a half-covered pixel: every pixel ends opaque; the half one keeps half.
  ASSERT_TRUE(raster::fill_region(s, {0, 20, 40, 30}, std::vector<float>{0, 0, 0, 0}));
  ASSERT_TRUE(raster::fill_region(s, {5, 5, 6, 6}, std::vector<float>{1, 1, 1, 0.5f}));
  const raster::Surface filled = fill_panorama_edges(s, {0, 0, 40, 30});
  EXPECT_EQ(at(filled, 10, 25)[3], 1.0f);
  EXPECT_NEAR(at(filled, 10, 25)[2], 0.9f, 0.05f);
  const auto half = at(filled, 5, 5);
  EXPECT_EQ(half[3], 1.0f);
  EXPECT_GT(half[0], 0.55f);  // its own white, half covered, over a fill near (0.3, 0.6, 0.9)
  EXPECT_LT(half[0], 0.75f);
}

}  // namespace
}  // namespace qv::edit::panorama_steps_test
