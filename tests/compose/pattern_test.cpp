/*
 * Checks pattern tiles from building through sampling to caching. Tiles store premultiplied
 * texels, while sampling wraps around on both axes, blends bilinearly and hands back straight
 * colour. The cache finds a pattern by id or name and returns shared references, so comparing two
 * references tells whether a tile was reused or rebuilt. Once a limit is reached, further patterns
 * are still delivered but not kept.
 */
#include "compose/pattern.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "raster/surface.hpp"

namespace qv::compose::pattern_test {
namespace {

using Rgba = std::array<float, 4>;

// A tile made by hand: straight texels in, premultiplied as pattern_tile stores them.
PatternTile tile_of(uint32_t w, uint32_t h, const std::vector<Rgba>& straight) {
  // Texels come row by row, w * h of them. Premultiplying erases the colour of transparent ones:
  // {0, 0, 1, 0} is stored as four zeros.
  PatternTile t;
  t.width = w;
  t.height = h;
  for (const Rgba& c : straight) t.pixels.insert(t.pixels.end(), {c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]});
  return t;
}

void expect_rgba(Rgba got, Rgba want, float tol = 1e-6f) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

TEST(PatternTileSample, BilinearWithWrapAround) {
  const PatternTile t = tile_of(4, 1, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}});
  expect_rgba(t.sample(0.5, 0.5), {1, 0, 0, 1});             // one texel exactly
  // Texel centres lie at half positions, so 0.0 is midway between column -1, which wraps to 3, and
  // column 0: white and red average to {1, 0.5, 0.5}.
  expect_rgba(t.sample(0.0, 0.5), {1, 0.5f, 0.5f, 1});       // texels 3 and 0 half and half
  expect_rgba(t.sample(-4.5, 0.5), {1, 1, 1, 1});            // column -5 wraps to 3
  // Column 4000 mod 4 is 0, and with a height of 1 every row wraps to row 0.
  expect_rgba(t.sample(4000.5, 17.5), {1, 0, 0, 1});         // far away, both axes
  // 1.25 is 0.75 of the way from the centre of column 0 at 0.5 to that of column 1 at 1.5.
  expect_rgba(t.sample(1.25, 0.5), {0.25f, 0.75f, 0, 1});
}

TEST(PatternTileSample, PremultipliedSoTransparentTexelsDoNotBleed) {
  const PatternTile t = tile_of(2, 1, {{1, 0, 0, 1}, {0, 0, 1, 0}});
  // The stored average is {0.5, 0, 0, 0.5}; dividing by alpha gives pure red. Averaging straight
  // colours would have mixed in blue.
  expect_rgba(t.sample(1.0, 0.5), {1, 0, 0, 0.5f});
  const PatternTile clear = tile_of(2, 2, {{1, 1, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}});
  // With alpha 0 there is nothing to divide by, so the result is all zeros.
  expect_rgba(clear.sample(1.0, 1.0), {0, 0, 0, 0});
}

TEST(PatternTileSample, ExtremeAndNonFinitePositionsStaySafe) {
  // All texels are opaque, so alpha must be 1 wherever an extreme position lands; the exact texel
  // is left open.
  const PatternTile t = tile_of(3, 2, {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}});
  // The conversion rounds up to 2^63, one past the largest 64-bit integer, so casting it straight
  // back would be undefined.
  const double big = static_cast<double>(std::numeric_limits<int64_t>::max());
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Positions saturate to the 64-bit limits; stepping to the next texel must not overflow.
  for (double u : {big, -big, 1e300, -1e300, 9.2233720368547748e18 + 0.5}) {
    const Rgba c = t.sample(u, 1e300);
    for (float v : c) EXPECT_TRUE(std::isfinite(v)) << u;
    EXPECT_NEAR(c[3], 1.0f, 1e-6f) << u;
  }
  // Infinities and NaN have no position in the tile and give transparent black.
  for (double u : {inf, -inf, nan}) expect_rgba(t.sample(u, 0.5), {0, 0, 0, 0});
}

// The fill is straight, half-opaque colour. A zero width or height leaves the surface without
// pixels, for the cases where no tile can be made.
doc::Pattern pattern(std::string id, std::string name, uint32_t w, uint32_t h, Rgba fill = {0.2f, 0.4f, 0.6f, 0.5f}) {
  doc::Pattern p{std::move(id), std::move(name), w, h, raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, true})};
  if (w && h) {
    const geom::Rect r{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    EXPECT_TRUE(raster::fill_region(p.surface, r, fill));
  }
  return p;
}

TEST(PatternTiles, MadeFromDisplayPixelsPremultiplied) {
  const std::optional<PatternTile> t = pattern_tile(pattern("a", "A", 3, 2));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->width, 3u);
  EXPECT_EQ(t->height, 2u);
  ASSERT_EQ(t->pixels.size(), 24u);
  // Index 20 starts the last of the six texels; 0.2 * 0.5 = 0.1 shows the premultiplied storage,
  // and the sample below gets the straight 0.2 back.
  expect_rgba({t->pixels[20], t->pixels[21], t->pixels[22], t->pixels[23]}, {0.1f, 0.2f, 0.3f, 0.5f});
  expect_rgba(t->sample(2.2, 1.7), {0.2f, 0.4f, 0.6f, 0.5f});
  EXPECT_FALSE(pattern_tile(pattern("z", "Z", 0, 5)));
  EXPECT_FALSE(pattern_tile(pattern("z", "Z", 5, 0)));
}

TEST(PatternCache, SameRecordSameEntryWhicheverWayItIsNamed) {
  const std::vector<doc::Pattern> list{pattern("id-1", "Bricks", 4, 4), pattern("id-2", "Sand", 2, 2),
                                       pattern("id-3", "Empty", 0, 3)};
  const PatternCache cache = new_pattern_cache(list);
  const PatternTileRef by_id = render_pattern_tile(cache, "id-1", "");
  ASSERT_TRUE(by_id);
  EXPECT_EQ(render_pattern_tile(cache, "", "Bricks"), by_id);
  EXPECT_EQ(render_pattern_tile(cache, "no-such-id", "Bricks"), by_id);  // falls back to the name
  EXPECT_FALSE(render_pattern_tile(cache, "nope", "nope"));
  EXPECT_FALSE(render_pattern_tile(cache, "id-3", ""));  // no pixels: nothing charged
  EXPECT_EQ(cache.entry_count(), 1u);
  // 16 texels of four floats, 16 bytes each, make 256 bytes. The lookups by name added nothing.
  EXPECT_EQ(cache.bytes_charged(), 4u * 4u * 16u);
}

TEST(PatternCache, HoldsAtMost64PatternsAndItsBudget) {
  std::vector<doc::Pattern> list;
  // One-texel patterns keep the byte budget out of play, so only the entry count can stop the
  // 65th.
  for (int i = 0; i < 65; ++i) list.push_back(pattern("p" + std::to_string(i), "", 1, 1));
  const PatternCache cache = new_pattern_cache(list);
  std::vector<PatternTileRef> first;
  for (int i = 0; i < 65; ++i) first.push_back(render_pattern_tile(cache, "p" + std::to_string(i), ""));
  EXPECT_EQ(cache.entry_count(), 64u);
  // The late arrival evicted nobody: the first 64 still return their original tiles.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(render_pattern_tile(cache, "p" + std::to_string(i), ""), first[i]);
  const PatternTileRef again = render_pattern_tile(cache, "p64", "");
  ASSERT_TRUE(again);
  EXPECT_NE(again, first[64]);  // rebuilt on every request
  EXPECT_EQ(again->pixels, first[64]->pixels);

  // Four 1024² patterns fill the 64 MiB budget; the fifth is rebuilt every time.
  std::vector<doc::Pattern> big;
  // Each takes 1024 * 1024 * 16 bytes = 16 MiB.
  for (int i = 0; i < 5; ++i) big.push_back(pattern("b" + std::to_string(i), "", 1024, 1024));
  const PatternCache budgeted = new_pattern_cache(big, kPatternCacheBudget);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(render_pattern_tile(budgeted, "b" + std::to_string(i), ""));
  EXPECT_EQ(budgeted.entry_count(), 4u);
  EXPECT_EQ(budgeted.bytes_charged(), kPatternCacheBudget);
  // Both references live until the comparison is done, so two separately built tiles cannot share
  // an address by chance.
  EXPECT_NE(render_pattern_tile(budgeted, "b4", ""), render_pattern_tile(budgeted, "b4", ""));
  EXPECT_EQ(render_pattern_tile(budgeted, "b3", ""), render_pattern_tile(budgeted, "b3", ""));
}

TEST(PatternCache, ConcurrentRequestsShareOneBuild) {
  const std::vector<doc::Pattern> list{pattern("x", "X", 64, 64)};
  const PatternCache cache = new_pattern_cache(list);
  std::vector<PatternTileRef> got(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the vector has its full size beforehand, so no slot
  // moves while threads run. The index is captured by value because the loop goes on changing it.
  for (size_t i = 0; i < got.size(); ++i) threads.emplace_back([&, i] { got[i] = render_pattern_tile(cache, "x", ""); });
  for (auto& t : threads) t.join();
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
  // Eight null references would also be equal to each other, so one must be shown to hold a tile.
  ASSERT_TRUE(got[0]);
}

}  // namespace
}  // namespace qv::compose::pattern_test
