// Banded region readers and banded quantisation give what one whole-image pass gives.
#include "edit/pixels/row_pass.hpp"

#include <gtest/gtest.h>

#include "support/doc_fixture.hpp"

namespace qv::edit::row_pass_test {
namespace {

using namespace engine;

// Red repeats every 256 columns, green every 256 rows and blue every 7 diagonals, so neighbouring
// blocks average differently and a misplaced band shows. Alpha drops to 0.5 wherever x + y divides
// by 3, which brings partly transparent pixels into the averages too.
raster::Surface gradient_layer(int32_t w, int32_t h) {
  raster::Surface s = raster::new_surface(doc::testing::rgba8());
  std::vector<float> v(size_t(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      float* p = &v[(size_t(y) * w + x) * 4];
      p[0] = float(x % 256) / 255.0f, p[1] = float(y % 256) / 255.0f, p[2] = float((x + y) % 7) / 7.0f;
      p[3] = (x + y) % 3 ? 1.0f : 0.5f;
    }
  EXPECT_TRUE(raster::write_region(s, {0, 0, w, h}, v));
  return s;
}

TEST(RegionRgb, BandsJoinToTheWholeImageReduced) {
  const raster::Surface s = gradient_layer(1000, 1000);
  const geom::Rect region{0, 0, 1000, 1000};
  auto full = read_layer_region_rgb(s, region, 1);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 1000u);
  // Step 0 is accepted and reads exactly as step 1 does.
  EXPECT_EQ(*read_layer_region_rgb(s, region, 0), *full);
  // Step 3 leaves a partial block at each far edge (1000 = 333 * 3 + 1), step 100 divides evenly,
  // and step 2000 is larger than the region, so a single block takes in the whole image.
  for (uint32_t step : {3u, 100u, 2000u}) {
    auto banded = read_layer_region_rgb(s, region, step);
    ASSERT_TRUE(banded);
    const RgbImage whole = box_downsample_rgb(*full, step);
    EXPECT_EQ(banded->width, whole.width);
    EXPECT_EQ(banded->height, whole.height);
    ASSERT_EQ(banded->pixels.size(), whole.pixels.size());
    for (size_t i = 0; i < whole.pixels.size(); ++i)
      for (size_t c = 0; c < 3; ++c) ASSERT_NEAR(banded->pixels[i][c], whole.pixels[i][c], 1e-6) << step;
  }
  // 1000 / 3 rounds up: 333 full blocks and one for the last column.
  EXPECT_EQ(read_layer_region_rgb(s, region, 3)->width, 334u);

  // Off the stored tiles: the transparent default pixel reads as 50% grey; an empty region is empty.
  auto off = read_layer_region_rgb(s, {5000, 5000, 5010, 5004}, 2);
  ASSERT_TRUE(off);
  EXPECT_EQ(off->pixels, std::vector<algo::Rgb>(5 * 2, algo::Rgb{0.5f, 0.5f, 0.5f}));
  EXPECT_TRUE(read_layer_region_rgb(s, {0, 0, 0, 10}, 4)->pixels.empty());
  // Each side is 4,000,000,000 long, more than an int32_t holds, so the read must fail instead of
  // wrapping.
  EXPECT_FALSE(read_layer_region_rgb(s, {-2000000000, -2000000000, 2000000000, 2000000000}, 1));
}

TEST(RegionRgb, CompositeReaderReadsTheDocument) {
  doc::Document d = doc::testing::document_with({"a"});
  // 256 / 64 gives 4 reduced pixels across.
  auto img = read_composite_region_rgb(d, {0, 0, 256, 256}, 64);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 4u);
  EXPECT_NEAR(img->pixels[0][0], 0.5f, 0.01f);  // the fixture's grey layer
}

TEST(QuantizeInBands, MatchesOneCallForPositionDitherAndCoversEveryRow) {
  const uint32_t width = 5;
  for (uint32_t rows : {200u, 128u, 1u}) {
    std::vector<float> px(size_t{width} * rows * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = float(i % 13) / 13.0f;
    // An ordered dither that depends on the absolute row.
    QuantizeRows kernel = [](std::span<const float> p, uint32_t w, uint32_t first_row) {
      // One byte comes out per four floats. The largest value is about 92 + 21 + 4 = 117, so the
      // cast to uint8_t never overflows.
      std::vector<uint8_t> out(p.size() / 4);
      for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(p[4 * i] * 100 + ((first_row + i / w) % 8) * 3 + (i % w));
      return out;
    };
    // Comparing whole vectors catches a dropped or repeated row by length, and a wrong first_row
    // by value.
    EXPECT_EQ(quantize_in_bands(px, width, kernel), kernel(px, width, 0)) << rows;
  }
}

}  // namespace
}  // namespace qv::edit::row_pass_test
