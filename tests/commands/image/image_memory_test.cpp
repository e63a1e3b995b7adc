// Image commands on large many-layered documents under an address-space limit: a job whose peak fits runs
// (a thumbnail holds a band of each layer at a time, a mode change converts a tile shared by every key
// once, a small crop moves only what it keeps), however much the document's layers add up to; a target
// whose tiles cannot fit is still refused before anything changes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <tbb/task_arena.h>

#include <cstdlib>
#include <random>
#include <set>

#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "support/engine_fixture.hpp"
#include "support/limited_child.hpp"

namespace qv::commands::image_memory_test {
namespace {

using namespace engine;
using nlohmann::json;
using testing::engine_with;
using testing::run;

constexpr const char* kChildVariable = "QV_IMAGE_MEMORY_CHILD";
constexpr uint64_t kLimit = uint64_t{6} << 30;

raster::SharedTile random_tile(raster::PixelFormat format, uint32_t seed) {
  std::vector<uint8_t> bytes(raster::tile_byte_size(format));
  std::mt19937 rng(seed);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
  return raster::SharedTile::from_bytes(bytes);
}

// `layers` layers of `width` x `height` 16-bit pixels (whole tiles). With `distinct`, one layer of distinct
// tiles that the others duplicate (they share its tiles, as Duplicate Layer makes them); otherwise every
// key of every layer holds one tile of distinct pixels, as much to read as a photograph and half a megabyte
// to keep.
doc::Document large_document(uint32_t width, uint32_t height, int layers, bool distinct) {
  doc::Document d = doc::new_document("D", width, height, raster::ColorMode::Rgb, raster::SampleType::U16);
  const raster::PixelFormat format = doc::layer_pixel_format(d);
  raster::Surface s = raster::new_surface(format);
  const raster::SharedTile one = random_tile(format, 5);
  uint32_t seed = 6;
  for (int32_t tx = 0; tx < int32_t(width) / raster::kTileSize; ++tx)
    for (int32_t ty = 0; ty < int32_t(height) / raster::kTileSize; ++ty)
      raster::insert_tile(s, {tx, ty}, distinct ? random_tile(format, seed++) : one);
  for (int i = 0; i < layers; ++i) d.layers.push_back(doc::new_layer("L" + std::to_string(i), s));
  return d;
}

TEST(ImageMemory, LargeJobsThatFitRunUnderAnAddressLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit cannot hold the sanitizer's shadow memory";
#endif
  test::run_in_limited_child(kLimit, kChildVariable, "ImageMemoryChild.*");
}

// The child's side, under the limit its parent set.
class ImageMemoryChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!::getenv(kChildVariable))
      GTEST_SKIP() << "runs as the child of LargeJobsThatFitRunUnderAnAddressLimit";
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
    ASSERT_EQ(limit.rlim_cur, kLimit);
  }
};

TEST_F(ImageMemoryChild, ThumbnailRunsAndAnImpossibleTargetIsRefused) {
  // Eight layers of 12288 x 8192: 6 GB of pixels to read.
  Engine e = engine_with(large_document(12288, 8192, 8, false));
  const DocumentPtr before = e.slots[0].document;
  // The estimate counts a footprint for each worker of the pool: eight here, whatever the machine has. A
  // footprint of a whole layer each (768 MB) was more than the limit leaves.
  tbb::task_arena eight(8);

  // Far past what the limit leaves: every tile of the result is distinct.
  CommandResult huge;
  eight.execute([&] { huge = run(e, "image.imageSize", {{"width", 149999}, {"height", 99999}}); });
  ASSERT_FALSE(huge);
  EXPECT_NE(huge.error().message.find("Image Size needs about"), std::string::npos) << huge.error().message;
  EXPECT_EQ(e.slots[0].document, before);
  EXPECT_TRUE(e.slots[0].history.undo.empty());

  CommandResult thumb;
  eight.execute([&] { thumb = run(e, "image.imageSize", {{"width", 1}, {"height", 1}}); });
  ASSERT_TRUE(thumb) << thumb.error().message;
  const doc::Document& now = *e.slots[0].document;
  EXPECT_EQ(now.width, 1u);
  EXPECT_EQ(now.height, 1u);
  ASSERT_EQ(now.layers.size(), 8u);
  // Alike layers resample alike, to one tile each.
  const auto& first = std::get<raster::Surface>(now.layers[0].content);
  EXPECT_EQ(raster::surface_content_bounds(first), (geom::Rect{0, 0, 1, 1}));
  for (const doc::Layer& l : now.layers) EXPECT_EQ(std::get<raster::Surface>(l.content), first) << l.name;
  EXPECT_EQ(e.slots[0].history.undo.size(), 1u);
}

// Twenty layers of one repeated tile converted to Grayscale: a tile per key would be 7 GB, the job
// converts each layer's one tile.
TEST_F(ImageMemoryChild, ModeChangeConvertsEachSharedTileOnce) {
  Engine e = engine_with(large_document(12288, 8192, 20, false));
  auto r = run(e, "image.mode.grayscale");
  ASSERT_TRUE(r) << r.error().message;
  const doc::Document& now = *e.slots[0].document;
  EXPECT_EQ(now.mode, raster::ColorMode::Grayscale);
  for (const doc::Layer& l : now.layers) {
    const auto& s = std::get<raster::Surface>(l.content);
    EXPECT_EQ(s.format.mode, raster::ColorMode::Grayscale);
    EXPECT_EQ(s.tiles.size(), size_t{48 * 32});
    std::set<const raster::Tile*> distinct;
    for (const auto& [key, tile] : s.tiles) distinct.insert(tile.get());
    EXPECT_EQ(distinct.size(), 1u) << l.name;
  }
}

// A small crop off the tile grid of 32 layers that share 192 MB of distinct tiles: moving every layer's
// tiles would be 6 GB, the crop moves the few it keeps, and they hold the pixels they held.
TEST_F(ImageMemoryChild, SmallCropMovesOnlyWhatItKeeps) {
  Engine e = engine_with(large_document(6144, 4096, 32, true));
  const raster::Surface source = std::get<raster::Surface>(e.slots[0].document->layers[5].content);
  const geom::Rect rect{1001, 1003, 1202, 1136};
  auto r = run(e, "image.crop",
               {{"x", rect.x0}, {"y", rect.y0}, {"width", rect.width()}, {"height", rect.height()}});
  ASSERT_TRUE(r) << r.error().message;
  const doc::Document& now = *e.slots[0].document;
  EXPECT_EQ(now.width, 201u);
  EXPECT_EQ(now.height, 133u);
  const auto& kept = std::get<raster::Surface>(now.layers[5].content);
  EXPECT_EQ(*raster::read_region_raw(kept, {0, 0, 201, 133}), *raster::read_region_raw(source, rect));
  EXPECT_EQ(raster::surface_content_bounds(kept), (geom::Rect{0, 0, 201, 133}));
}

}  // namespace
}  // namespace qv::commands::image_memory_test
