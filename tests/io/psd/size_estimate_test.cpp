#include "io/psd/size_estimate.hpp"

#include <gtest/gtest.h>

#include "doc/layer.hpp"
#include "raster/surface.hpp"

namespace qv::io::psd_size_estimate_test {
namespace {

doc::Document blank(uint32_t w, uint32_t h, raster::ColorMode mode = raster::ColorMode::Rgb,
                    raster::SampleType depth = raster::SampleType::U8) {
  return doc::new_document("d", w, h, mode, depth);
}

TEST(PsdSizeEstimate, CountsCanvasLayersMasksAndKeptData) {
  EXPECT_EQ(psd_size_estimate(blank(1, 1)), 4u + 1 + 32 + 1048576);

  doc::Document d = blank(100, 10);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  ASSERT_TRUE(raster::fill_region(s, {10, 0, 20, 5}, std::vector<float>{1, 1, 1, 1}));
  doc::Layer layer = doc::new_layer("ab", s);
  layer.mask.emplace();
  ASSERT_TRUE(raster::fill_region(layer.mask->surface, {0, 0, 3, 2}, std::vector<float>{1}));
  doc::PsdBlock block;
  block.key = {'l', 'u', 'n', 'i'};
  block.data = std::make_shared<const std::vector<uint8_t>>(10, 0);
  layer.psd_blocks.push_back(block);
  d.layers.push_back(std::move(layer));
  d.metadata.xmp = std::string(7, 'x');
  // Layer: 10 x 5 x 4 channels plus a 3 x 2 mask; merged: 100 x 10 x 4.
  const uint64_t p = 200 + 6 + 4000, r = 20 + 2 + 40, m = 1048576 + 65536 + 2 + 10 + 7;
  EXPECT_EQ(psd_size_estimate(d), p + (p + 63) / 64 + 8 * r + m);
}

TEST(PsdSizeEstimate, LimitIsInclusiveAndOverflowMeansTooLarge) {
  // 4 x 22980² + its 64th + 8 x 4 x 22980 + 1 MiB is 373,087 bytes under 2^31: a kept resource of that
  // size lands exactly on the limit.
  doc::Document d = blank(22980, 22980);
  doc::PsdImageResource resource;
  resource.id = 1000;
  resource.data = std::make_shared<const std::vector<uint8_t>>(373087, 0);
  d.metadata.psd_resources.push_back(resource);
  EXPECT_EQ(psd_size_estimate(d), kPsdSizeLimit);
  EXPECT_FALSE(psd_size_exceeds_limit(d));
  d.metadata.psd_resources[0].name = "x";
  EXPECT_TRUE(psd_size_exceeds_limit(d));

  doc::Document huge = blank(UINT32_MAX, UINT32_MAX, raster::ColorMode::Cmyk, raster::SampleType::F32);
  EXPECT_EQ(psd_size_estimate(huge), std::nullopt);
  EXPECT_TRUE(psd_size_exceeds_limit(huge));
}

// A save holds the encoded file and, beside it, the merged planes whole: colour, transparency and
// every alpha channel at the document's depth. An overflow is the largest value, which no machine has.
TEST(PsdSizeEstimate, SaveMemoryIsTheFileAndTheMergedPlanes) {
  doc::Document d = blank(100, 10, raster::ColorMode::Cmyk, raster::SampleType::U16);
  d.channels.resize(2);
  EXPECT_EQ(psd_save_memory_estimate(d), *psd_size_estimate(d) + (5 + 2) * 100 * 10 * 2);
  EXPECT_EQ(psd_save_memory_estimate(blank(UINT32_MAX, UINT32_MAX)), UINT64_MAX);
  // The largest canvas with nothing on it still needs its merged planes: 4 x 300000² bytes and more.
  EXPECT_GT(psd_save_memory_estimate(blank(300000, 300000)), uint64_t{2} * 4 * 300000 * 300000);
}

TEST(PsdSizeEstimate, ManyLayersAloneTipIt) {
  doc::Document d = blank(1, 1);
  for (int i = 0; i < 32768; ++i) d.layers.push_back(doc::new_layer("", doc::GroupContent{}));
  EXPECT_TRUE(psd_size_exceeds_limit(d));
  d.layers.resize(32000);
  EXPECT_FALSE(psd_size_exceeds_limit(d));
}

TEST(PsdSizeEstimate, TilesWithoutContentDoNotTipIt) {
  // A tile holding only the default pixel far from the content: the tiles span 25856² pixels (2.7 GB
  // at four channels), the content 10 x 5. Only content counts, in the estimate and in the limit.
  doc::Document d = blank(100, 100);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  ASSERT_TRUE(raster::fill_region(s, {10, 0, 20, 5}, std::vector<float>{1, 1, 1, 1}));
  const geom::Rect far{25800, 25800, 25856, 25856};
  ASSERT_TRUE(raster::fill_region(s, far, std::vector<float>{0, 0, 0, 0}));
  ASSERT_EQ(raster::layer_tiles_bounds(s), (geom::Rect{0, 0, 25856, 25856}));
  d.layers.push_back(doc::new_layer("a", s));
  EXPECT_LT(psd_size_estimate(d), kPsdSizeLimit);
  EXPECT_FALSE(psd_size_exceeds_limit(d));

  // The same tile with one pixel of content: now the content spans the tiles.
  ASSERT_TRUE(raster::fill_region(s, {25855, 25855, 25856, 25856}, std::vector<float>{1, 1, 1, 1}));
  d.layers[0].content = s;
  EXPECT_GT(psd_size_estimate(d), kPsdSizeLimit);
  EXPECT_TRUE(psd_size_exceeds_limit(d));
}

TEST(PsdSizeEstimate, MultichannelCountsItsChannelsOnly) {
  doc::Document d = blank(10, 10, raster::ColorMode::Multichannel, raster::SampleType::F32);
  d.layers.push_back(doc::new_layer("ignored", raster::new_surface(doc::layer_pixel_format(d))));
  // No channels counts as one; 32-bit is written as 16-bit.
  EXPECT_EQ(psd_size_estimate(d), 200u + 4 + 80 + 1048576);
  d.channels.resize(60);
  EXPECT_EQ(psd_size_estimate(d), 56u * 200 + 175 + 8 * 560 + 1048576);
}

}  // namespace
}  // namespace qv::io::psd_size_estimate_test
