// The generated brush tips: shape, determinism, seeds and the limits each generator promises.
#include "paint/brush_tips.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace qv::paint::brush_tips_test {
namespace {

uint16_t at(const GrayTile& t, uint32_t row, uint32_t col) {
  return t.data[size_t{row} * t.width + col];
}

struct Generator {
  std::string name;
  std::function<GrayTile(uint32_t size, uint32_t seed)> make;
  bool seeded;
};

std::vector<Generator> generators() {
  return {
      {"chalk", [](uint32_t s, uint32_t seed) { return chalk_tip(s, seed); }, true},
      {"spatter", [](uint32_t s, uint32_t seed) { return spatter_tip(s, seed, 14); }, true},
      {"bristle", [](uint32_t s, uint32_t seed) { return bristle_tip(s, seed); }, true},
      {"charcoal", [](uint32_t s, uint32_t seed) { return charcoal_tip(s, seed); }, true},
      {"grass", [](uint32_t s, uint32_t seed) { return grass_tip(s, seed, 11); }, true},
      {"sponge", [](uint32_t s, uint32_t seed) { return sponge_tip(s, seed); }, true},
      {"rake", [](uint32_t s, uint32_t seed) { return rake_tip(s, seed, 7); }, true},
      {"leaf", [](uint32_t s, uint32_t) { return leaf_tip(s); }, false},
      {"sparkle", [](uint32_t s, uint32_t) { return sparkle_tip(s); }, false},
  };
}

TEST(BrushTips, SquareDeterministicAndSeeded) {
  for (const Generator& g : generators()) {
    SCOPED_TRACE(g.name);
    const GrayTile a = g.make(64, 7), b = g.make(64, 7), c = g.make(64, 8);
    ASSERT_TRUE(a.valid());
    EXPECT_EQ(a.width, 64u);
    EXPECT_EQ(a.height, 64u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a != c, g.seeded);
    // Every tip draws something and leaves something empty.
    EXPECT_GT(*std::max_element(a.data.begin(), a.data.end()), 0);
    EXPECT_EQ(*std::min_element(a.data.begin(), a.data.end()), 0);

    const GrayTile odd = g.make(33, 7);
    EXPECT_TRUE(odd.valid());
    EXPECT_EQ(odd.width, 33u);

    const GrayTile empty = g.make(0, 7);
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.height, 0u);
    EXPECT_TRUE(empty.data.empty());
  }
}

TEST(BrushTips, SaltsSeparateGeneratorsOfOneSeed) {
  // Chalk and sponge both draw a disc from base noise; with equal seeds their rims must still differ.
  EXPECT_NE(chalk_tip(64, 3), sponge_tip(64, 3));
  EXPECT_NE(spatter_tip(64, 3, 7), rake_tip(64, 3, 7));
}

TEST(BrushTips, CountsOfZero) {
  for (const GrayTile& t : {spatter_tip(64, 11, 0), grass_tip(96, 6, 0)}) {
    ASSERT_TRUE(t.valid());
    EXPECT_TRUE(std::all_of(t.data.begin(), t.data.end(), [](uint16_t v) { return v == 0; }));
  }
  // A rake without a count still has one bristle, centred at x = 32, so the tile mirrors left to right.
  const GrayTile r = rake_tip(64, 3, 0);
  ASSERT_TRUE(r.valid());
  for (uint32_t row = 0; row < 64; ++row)
    for (uint32_t col = 0; col < 32; ++col)
      ASSERT_EQ(at(r, row, col), at(r, row, 63 - col)) << row << "," << col;
  EXPECT_EQ(*std::max_element(r.data.begin(), r.data.end()), 58982);
  for (uint32_t row = 0; row < 64; ++row) EXPECT_EQ(at(r, row, 0), 0);
}

TEST(BrushTips, RakeNeverPassesNineTenths) {
  for (uint32_t count : {1u, 3u, 7u, 40u})
    for (uint32_t size : {16u, 64u, 96u}) {
      const GrayTile t = rake_tip(size, 3, count);
      EXPECT_LE(*std::max_element(t.data.begin(), t.data.end()), 58982) << count << " " << size;
    }
}

TEST(BrushTips, LeafStemAndBody) {
  const GrayTile t = leaf_tip(64);
  for (uint32_t row : {31u, 32u})
    for (uint32_t col = 0; col < 8; ++col) EXPECT_EQ(at(t, row, col), 65535) << row << "," << col;
  // Outside the stem's rows and columns the thin left end of the leaf is far from full.
  EXPECT_LT(at(t, 30, 0), 65535);
  EXPECT_LT(at(t, 31, 8), 65535);
  // The midrib shades the middle rows; just off it the body is brighter.
  EXPECT_LT(at(t, 31, 24), at(t, 28, 24));
  // The tip points right: the last column is empty, the corners too.
  for (uint32_t row = 0; row < 64; ++row) EXPECT_EQ(at(t, row, 63), 0);
  EXPECT_EQ(at(t, 0, 0), 0);
}

TEST(BrushTips, SparkleCentreAndCorners) {
  const GrayTile t = sparkle_tip(64);
  // At the centre the halo, (1 - 2.5 x 0.0221)^2 = 0.8926, wins over the rays.
  for (auto [row, col] : {std::pair{31u, 31u}, std::pair{31u, 32u}, std::pair{32u, 31u}, std::pair{32u, 32u}})
    EXPECT_NEAR(at(t, row, col), 0.8926 * 65535, 40);
  for (auto [row, col] : {std::pair{0u, 0u}, std::pair{0u, 63u}, std::pair{63u, 0u}, std::pair{63u, 63u}})
    EXPECT_EQ(at(t, row, col), 0);
  // The rays reach further along the axes than the halo does off them.
  EXPECT_GT(at(t, 31, 12), 0);
  EXPECT_EQ(at(t, 12, 12), 0);
}

TEST(BrushTips, DiscsStayInsideTheirRim) {
  // Chalk's rim lies within 0.95 of the radius and sponge's within 0.98: the corners and edge midpoints
  // are empty while the middle is covered.
  for (const GrayTile& t : {chalk_tip(64, 7), sponge_tip(96, 8)}) {
    const uint32_t s = t.width;
    for (auto [row, col] :
         {std::pair{0u, 0u}, std::pair{0u, s / 2}, std::pair{s / 2, 0u}, std::pair{s - 1, s - 1}})
      EXPECT_EQ(at(t, row, col), 0) << s << " " << row << "," << col;
  }
  // Charcoal is squashed 1.6 times vertically: its top row is empty.
  const GrayTile charcoal = charcoal_tip(64, 4);
  for (uint32_t col = 0; col < 64; ++col) EXPECT_EQ(at(charcoal, 0, col), 0);
  const GrayTile chalk = chalk_tip(64, 7);
  uint32_t covered = 0;
  for (uint32_t row = 24; row < 40; ++row)
    for (uint32_t col = 24; col < 40; ++col) covered += at(chalk, row, col) > 0;
  EXPECT_EQ(covered, 256u);
}

TEST(BrushTips, BristleBandsRowPairs) {
  // Bands are 1.5 rows tall: rows 3k and 3k+1 share one, so a band that is dark (intensity 0) darkens
  // both; across a large tile some bands are dark and others lit.
  const GrayTile t = bristle_tip(96, 5);
  size_t dark = 0, lit = 0;
  for (uint32_t row = 30; row + 1 < 66; row += 3) {
    const bool a = at(t, row, 48) == 0, b = at(t, row + 1, 48) == 0;
    EXPECT_EQ(a, b) << row;
    (a ? dark : lit) += 1;
  }
  EXPECT_GT(lit, 0u);
  EXPECT_GT(dark, 0u);
}

}  // namespace
}  // namespace qv::paint::brush_tips_test
