// The single-component restriction of an edit: which tiles it works on, what it puts back, what it drops.
#include <gtest/gtest.h>

#include "engine/commit.hpp"
#include "support/engine_fixture.hpp"

namespace qv::engine::channel_restriction_test {
namespace {

using testing::rgba8;

// Builds surfaces from tiles of one colour, applies an edit by hand and then restricts it to one
// channel, so that the chosen sample comes from the edit and the others from the state before.
// pixel() reads the outcome back. The first two tests work on bare surfaces, and the last goes
// through whole documents and picks layers by id.
raster::Surface solid(std::initializer_list<raster::TileKey> keys, std::array<float, 4> px) {
  raster::Surface s = raster::new_surface(rgba8());
  for (raster::TileKey k : keys) raster::insert_tile(s, k, raster::new_filled_tile(s, px));
  return s;
}

std::array<float, 4> pixel(const raster::Surface& s, int32_t x, int32_t y) {
  std::array<float, 4> px{};
  raster::sample_pixel(s, x, y, px);
  return px;
}

TEST(ChannelRestriction, PutsBackEveryOtherSampleOfTheTilesTheEditChanged) {
  struct Case {
    const char* name;
    std::array<float, 4> before;  // tile (0, 0) before the edit; alpha 0 stands for no tile
    std::optional<std::array<float, 4>> after;  // none: the edit removed the tile
    uint32_t channel;
    std::array<float, 4> expected;
    bool tile_kept;
  };
  const Case cases[] = {
      {"green of an edited tile", {0.2f, 0.2f, 0.2f, 1}, std::array<float, 4>{0.8f, 0.6f, 0.4f, 0.5f}, 1,
       {0.2f, 0.6f, 0.2f, 1}, true},
      {"red of a tile the edit created", {0, 0, 0, 0}, std::array<float, 4>{0.8f, 0.6f, 0.4f, 1}, 0,
       {0.8f, 0, 0, 0}, true},
      {"a created tile whose component kept the default is dropped", {0, 0, 0, 0},
       std::array<float, 4>{0, 0.6f, 0.4f, 1}, 0, {0, 0, 0, 0}, false},
      {"blue of a tile the edit removed", {0.2f, 0.4f, 0.6f, 1}, std::nullopt, 2, {0.2f, 0.4f, 0, 1}, true},
      {"a channel beyond the samples restores the tile", {0.2f, 0.4f, 0.6f, 1},
       std::array<float, 4>{0.8f, 0.8f, 0.8f, 1}, 4, {0.2f, 0.4f, 0.6f, 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tile (1, 0) is in both states and is never edited. When the case has no earlier tile, it is
    // the only one, so tile (0, 0) is really absent and not just transparent.
    raster::Surface before = c.before[3] > 0 ? solid({{0, 0}, {1, 0}}, c.before) : solid({{1, 0}}, {0.3f, 0, 0, 1});
    raster::Surface after = before;
    if (c.after)
      raster::insert_tile(after, {0, 0}, raster::new_filled_tile(after, *c.after));
    else
      after.tiles.erase({0, 0});
    restrict_surface_to_channel(before, after, c.channel);
    const std::array<float, 4> px = pixel(after, 17, 200);
    // Eight-bit samples are off by up to half a step, about 0.002, so the tolerance lies just
    // above that.
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(px[i], c.expected[i], 0.003f) << "sample " << i;
    EXPECT_EQ(after.tiles.contains({0, 0}), c.tile_kept);
    // The tile the edit did not touch is still the previous state's own tile.
    EXPECT_TRUE(after.tiles.at({1, 0}) == before.tiles.at({1, 0}));
  }
}

TEST(ChannelRestriction, AWholeCanvasFillIsWorkedOutOncePerDistinctTile) {
  raster::Surface before = raster::new_surface(rgba8());
  raster::Surface after = before;
  // One shared tile is placed at all 40 × 40 = 1600 positions. The result must again share a
  // single tile; one copy per position would cost memory and time on a large canvas.
  const raster::SharedTile fill = raster::new_filled_tile(after, std::array<float, 4>{0.5f, 0.5f, 0.5f, 1});
  for (int32_t ty = 0; ty < 40; ++ty)
    for (int32_t tx = 0; tx < 40; ++tx) raster::insert_tile(after, {tx, ty}, fill);
  restrict_surface_to_channel(before, after, 0);
  ASSERT_EQ(after.tiles.size(), 1600u);
  const raster::SharedTile& first = after.tiles.at({0, 0});
  for (const auto& [key, tile] : after.tiles) EXPECT_TRUE(tile == first);
  // 0.5 is stored as 128 of 255. The other samples, alpha included, go back to 0 because there was
  // no tile before.
  EXPECT_EQ(pixel(after, 10000, 10000), (std::array<float, 4>{128 / 255.0f, 0, 0, 0}));
}

TEST(ChannelRestriction, LayersOfAnotherFormatOrWithoutPixelsBeforeAreLeftAlone) {
  doc::Document previous = testing::document_with({"A", "T"});
  const doc::LayerId a = testing::layer_id(previous, "A"), t = testing::layer_id(previous, "T");
  doc::TextContent text;
  // The type layer's cached pixels stand in for its earlier surface. They supply the 0.2 that
  // comes back in green below, although the layer held text and not pixels.
  text.cache = solid({{0, 0}}, {0.2f, 0.2f, 0.2f, 1});
  doc::find_layer(previous, t)->content = text;

  doc::Document edited = previous;
  // The edit turned the type layer into pixels and painted them, and converted "A" to 16 bits.
  doc::find_layer(edited, t)->content = solid({{0, 0}}, {0.9f, 0.9f, 0.9f, 1});
  auto& sa = std::get<raster::Surface>(doc::find_layer(edited, a)->content);
  // Samples of 8 and 16 bits cannot be mixed tile by tile, so this layer must keep the edit's
  // result, here a surface without tiles.
  sa = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U16, true});
  restrict_edit_to_channel(previous, edited, t, 0);
  restrict_edit_to_channel(previous, edited, a, 0);
  restrict_edit_to_channel(previous, edited, 12345, 0);  // no such layer: nothing happens
  const std::array<float, 4> px = pixel(std::get<raster::Surface>(doc::find_layer(edited, t)->content), 0, 0);
  EXPECT_NEAR(px[0], 0.9f, 0.003f);
  EXPECT_NEAR(px[1], 0.2f, 0.003f);
  EXPECT_TRUE(std::get<raster::Surface>(doc::find_layer(edited, a)->content).tiles.empty());
}

}  // namespace
}  // namespace qv::engine::channel_restriction_test
