// Built-in creative looks.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cms/looks.hpp"

namespace qv::cms::lut_looks_test {
namespace {

using Rgb = std::array<float, 3>;

// The value from lut3d_index is used as an offset into the flat float array, not as a node number:
// green and blue sit in the two floats after red. For node (32,32,32) of a 33-point table the last
// float read is 107810, the end of the data.
Rgb node(const Lut3d& lut, uint64_t r, uint64_t g, uint64_t b) {
  const uint64_t i = lut3d_index(lut.size, r, g, b);
  return {lut.data[i], lut.data[i + 1], lut.data[i + 2]};
}

void expect_rgb(const Rgb& got, const Rgb& want) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2e-6) << "channel " << c;
}

TEST(Looks, ListInOrderWithTitles) {
  const std::pair<const char*, const char*> want[] = {{"warm", "Warm Filter"},
                                                      {"cool", "Cool Filter"},
                                                      {"tealOrange", "Teal & Orange"},
                                                      {"bleachBypass", "Bleach Bypass"},
                                                      {"fadedFilm", "Faded Film"},
                                                      {"dayForNight", "Day for Night"},
                                                      {"monoContrast", "Mono High Contrast"},
                                                      {"crossProcess", "Cross Process"}};
  const auto looks = builtin_looks();
  // Has to stop the test on a mismatch, because the loop indexes want by the size of looks.
  ASSERT_EQ(looks.size(), std::size(want));
  for (size_t i = 0; i < looks.size(); ++i) {
    EXPECT_EQ(looks[i].id, want[i].first);
    EXPECT_EQ(looks[i].title, want[i].second);
  }
}

TEST(Looks, UnknownIdsGiveNothing) {
  // Lookup is by exact id: a capital, an underscore spelling or a trailing space must each miss
  // rather than be normalised.
  for (const char* id : {"Warm", "teal_orange", "none", "", "warm "}) EXPECT_FALSE(builtin_look(id)) << id;
}

TEST(Looks, EveryTableIsAValid33PointLut) {
  for (const auto& look : builtin_looks()) {
    SCOPED_TRACE(look.id);
    const auto lut = builtin_look(look.id);
    ASSERT_TRUE(lut);
    EXPECT_EQ(lut->title, look.title);
    EXPECT_EQ(lut->size, 33u);
    // 33 * 33 * 33 nodes times three channels.
    ASSERT_EQ(lut->data.size(), 107811u);
    // Written as a range that must hold, so a NaN fails too; testing for v < 0 or v > 1 would let
    // it pass.
    for (const float v : lut->data) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    EXPECT_TRUE(new_lut3d(lut->title, lut->data, 33));
  }
}

TEST(Looks, BlackWhiteAndMidValues) {
  const struct {
    const char* id;
    uint64_t r, g, b;  // grid indices, 0..32
    // With 33 points, index 16 is exactly 0.5, so no interpolation enters. Warm at (32,0,16) gives
    // blue half of 0.85, which is 0.425; with the axes swapped, red and blue would trade places.
    // For tealOrange white, green is 0.75 + 0.25 * 1.1 * 0.62 = 0.9205 and red 1.025 is clamped to
    // 1.
    Rgb want;
  } cases[] = {
      {"warm", 0, 0, 0, {0.08f, 0.02f, 0}},
      {"warm", 32, 32, 32, {1, 0.99f, 0.85f}},
      {"warm", 32, 0, 16, {1, 0.02f, 0.425f}},  // a non-grey node shows the red-fastest order
      {"cool", 0, 0, 0, {0, 0.01f, 0.1f}},
      {"cool", 32, 32, 32, {0.86f, 0.98f, 1}},
      {"fadedFilm", 0, 0, 0, {0.1f, 0.0968f, 0.0904f}},
      {"fadedFilm", 16, 16, 16, {0.52f, 0.5f, 0.46f}},
      {"crossProcess", 0, 0, 0, {0, 0, 0.15f}},     // green -0.03 clamped
      {"crossProcess", 32, 32, 32, {1, 1, 0.85f}},  // red 1.05 and green 1.07 clamped
      {"dayForNight", 0, 0, 0, {0, 0, 0}},
      {"dayForNight", 32, 32, 32, {0.35f, 0.5f, 0.8f}},
      {"monoContrast", 0, 0, 0, {0, 0, 0}},
      {"monoContrast", 16, 16, 16, {0.5f, 0.5f, 0.5f}},
      // Luma 0.299 of pure red: S(S(0.299)) = S(0.21474) = 0.118536
      {"monoContrast", 32, 0, 0, {0.118536f, 0.118536f, 0.118536f}},
      {"bleachBypass", 0, 0, 0, {0, 0, 0}},
      {"bleachBypass", 32, 32, 32, {1, 1, 1}},
      {"tealOrange", 0, 0, 0, {0, 0, 0}},
      // White: full orange tint (1, 0.62, 0.3) x 1.1 mixed in at a quarter.
      {"tealOrange", 32, 32, 32, {1, 0.9205f, 0.8325f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                 std::to_string(c.b));
    const auto lut = builtin_look(c.id);
    ASSERT_TRUE(lut);
    expect_rgb(node(*lut, c.r, c.g, c.b), c.want);
  }
}

}  // namespace
}  // namespace qv::cms::lut_looks_test
