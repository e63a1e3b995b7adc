// Palettes sampled from colour ramps.
#include "algo/palette.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::algo::palette_test {
namespace {

TEST(Palette, FromRampRoundsHalfAwayAndClamps) {
  const auto grey = palette_from_ramp(
      [](float t) {
        return std::array<float, 3>{t, 2 * t - 0.5f, 1.5f};
      },
      0, 256);
  ASSERT_EQ(grey.size(), 256u);
  // At t = 0 green is -0.5 and clamps to 0, while blue is 1.5 everywhere and clamps to 255.
  EXPECT_EQ(grey[0], (std::array<uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ(grey[255], (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(grey[128][0], 128);
  // 0.5 x 255 = 127.5 rounds away from zero.
  const auto half = palette_from_ramp([](float) { return std::array<float, 3>{0.5f, NAN, -1}; }, 3, 4);
  // The NaN channel must come out as 0, just like the negative one. Bounds 3 and 4 give a single
  // entry because the end is exclusive.
  EXPECT_EQ(half, (std::vector<std::array<uint8_t, 3>>{{128, 0, 0}}));
  EXPECT_TRUE(palette_from_ramp([](float) { return std::array<float, 3>{}; }, 5, 5).empty());
}

}  // namespace
}  // namespace qv::algo::palette_test
