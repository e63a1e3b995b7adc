// Palettes built from pixels, the fixed tables, the median cut, and bilevel dithering.
#include "algo/palette_build.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace qv::algo {
namespace {

// Pixels of the given byte colours, all opaque.
std::vector<float> pixels_of(const std::vector<PaletteColor>& colors) {
  std::vector<float> out;
  for (const auto& c : colors) out.insert(out.end(), {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, 1.0f});
  return out;
}

std::vector<PaletteColor> distinct_colors(size_t n) {
  std::vector<PaletteColor> out;
  for (size_t i = 0; i < n; ++i) out.push_back({uint8_t(i % 256), uint8_t((i / 256) * 7), uint8_t(i * 3)});
  return out;
}

TEST(PaletteBuild, FixedTables) {
  const Palette windows = windows_system_palette(), mac = mac_system_palette();
  ASSERT_EQ(windows.size(), 256u);
  EXPECT_EQ(std::set<PaletteColor>(windows.begin(), windows.end()).size(), 256u);
  EXPECT_EQ(windows.back(), (PaletteColor{88, 88, 88}));
  EXPECT_EQ(windows[9], (PaletteColor{166, 202, 240}));
  ASSERT_EQ(mac.size(), 256u);
  EXPECT_EQ(mac.back(), (PaletteColor{17, 17, 17}));
  EXPECT_EQ(mac[216], (PaletteColor{238, 0, 0}));
  EXPECT_EQ(web_palette()[36 * 1 + 6 * 2 + 3], (PaletteColor{51, 102, 153}));
  const struct {
    uint32_t n;
    size_t size;
  } uniform[] = {{8, 8}, {16, 8}, {26, 8}, {27, 27}, {64, 64}, {256, 216}};
  for (const auto& u : uniform) EXPECT_EQ(uniform_palette(u.n).size(), u.size) << u.n;
  const Palette four = uniform_palette(64);
  EXPECT_EQ(four[1], (PaletteColor{0, 0, 85}));
  EXPECT_EQ(four[2], (PaletteColor{0, 0, 170}));
}

TEST(PaletteBuild, KindsCountsAndForcedColours) {
  const std::vector<float> three = pixels_of({{10, 20, 30}, {200, 0, 0}, {10, 20, 30}, {0, 0, 5}});
  // Few colours: the image's own, sorted by R, G, B, without averaging.
  auto adaptive = build_palette(three, PaletteKind::Adaptive, 16);
  ASSERT_TRUE(adaptive);
  EXPECT_EQ(*adaptive, (Palette{{0, 0, 5}, {10, 20, 30}, {200, 0, 0}}));
  EXPECT_EQ(build_palette(three, PaletteKind::Web, 16)->size(), 216u);
  EXPECT_EQ(build_palette(three, PaletteKind::Uniform, 27)->size(), 27u);
  EXPECT_EQ(build_palette(three, PaletteKind::Uniform, 1)->size(),
            2u);  // 1 counts as 2: the 8 corners cut to 2
  // Forced web colours lead; a budget of 0 leaves them alone.
  const Palette web_only = *build_palette(three, PaletteKind::Adaptive, 16, ForcedColors::Web);
  EXPECT_EQ(web_only, web_palette());
  const Palette headed = *build_palette(three, PaletteKind::Adaptive, 256, ForcedColors::Primaries);
  ASSERT_EQ(headed.size(), 11u);
  EXPECT_EQ(headed[2], (PaletteColor{255, 0, 0}));
  EXPECT_EQ(headed[8], (PaletteColor{0, 0, 5}));
  // Pixels below half alpha take no part; alpha exactly 0.5 does.
  EXPECT_EQ(*build_palette(std::vector<float>{1, 1, 1, 0.49f}, PaletteKind::Perceptual, 8),
            (Palette{{0, 0, 0}}));
  EXPECT_EQ(*build_palette(std::vector<float>{1, 1, 1, 0.5f}, PaletteKind::Perceptual, 8),
            (Palette{{255, 255, 255}}));
}

TEST(PaletteBuild, ExactNeedsAtMost256Colours) {
  EXPECT_EQ(build_palette(pixels_of(distinct_colors(256)), PaletteKind::Exact, 2)->size(), 256u);
  auto over = build_palette(pixels_of(distinct_colors(257)), PaletteKind::Exact, 256);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "the image has 257 colours; Exact needs 256 or fewer");
}

TEST(PaletteBuild, MedianCutIsDeterministicAndRepresentsTheImage) {
  std::mt19937 rng(7);
  std::vector<PaletteColor> colors;
  for (int i = 0; i < 5000; ++i)
    colors.push_back({uint8_t(rng() % 256), uint8_t(rng() % 64), uint8_t(i % 2 ? 250 : 5)});
  std::vector<float> px = pixels_of(colors);
  for (PaletteKind kind : {PaletteKind::Adaptive, PaletteKind::Perceptual, PaletteKind::Selective}) {
    const Palette p = *build_palette(px, kind, 16);
    EXPECT_EQ(p.size(), 16u);
    EXPECT_EQ(std::set<PaletteColor>(p.begin(), p.end()).size(), p.size());
    // Both blue levels of the image are represented.
    EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](const PaletteColor& c) { return c[2] > 200; }));
    EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](const PaletteColor& c) { return c[2] < 50; }));
    std::shuffle(colors.begin(), colors.end(), rng);
    EXPECT_EQ(*build_palette(pixels_of(colors), kind, 16), p);  // the order of the pixels does not matter
  }
}

TEST(PaletteBuild, DitherToTwoLevels) {
  std::vector<float> flat(64, 0.5f);
  dither_to_palette(flat, 8, 1);
  // Half grey against the ordered pattern: exactly the 32 cells below (M + 0.5) / 64 < 0.5 light up.
  EXPECT_EQ(std::count(flat.begin(), flat.end(), 1.0f), 32);
  std::vector<float> diffused(400, 0.25f);
  dither_to_palette(diffused, 20, 2);
  const auto ones = std::count(diffused.begin(), diffused.end(), 1.0f);
  EXPECT_NEAR(double(ones) / 400.0, 0.25, 0.03);
  EXPECT_EQ(std::count(diffused.begin(), diffused.end(), 0.0f) + ones, 400);
  std::vector<float> kept{0.3f, 0.7f};
  dither_to_palette(kept, 2, 0);
  EXPECT_EQ(kept, (std::vector<float>{0.3f, 0.7f}));
}

}  // namespace
}  // namespace qv::algo
