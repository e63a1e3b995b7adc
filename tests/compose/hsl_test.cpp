/*
 * Checks the conversions between HSL and RGB, then the paper-and-ink backdrop built from a
 * document's spot channels. In the conversions hue is a fraction of a full turn, so a third is
 * green. The backdrop cases get their channels from a helper that writes one constant coverage
 * over a rectangle, put them in a document and read the result back as interleaved RGBA floats.
 */
#include "compose/hsl.hpp"

#include <gtest/gtest.h>

#include "raster/surface.hpp"

namespace qv::compose::hsl_test {
namespace {

TEST(Hsl, KnownColoursAndRoundTrip) {
  const auto red = hsl_to_rgb(0, 1, 0.5f), green = hsl_to_rgb(1.0f / 3, 1, 0.5f);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(red[k], k == 0 ? 1.0f : 0.0f, 1e-6f);
  EXPECT_NEAR(green[0], 0, 1e-6f);
  EXPECT_NEAR(green[1], 1, 1e-6f);
  EXPECT_NEAR(green[2], 0, 1e-6f);
  EXPECT_EQ(hsl_to_rgb(0.7f, 0, 0.3f), (std::array<float, 3>{0.3f, 0.3f, 0.3f}));
  // A different channel is largest in each colour, so the round trips meet hues near red, green
  // and blue.
  for (const auto& c : {std::array<float, 3>{0.9f, 0.2f, 0.4f}, {0.1f, 0.8f, 0.3f}, {0.2f, 0.3f, 0.95f}}) {
    const Hsl h = rgb_to_hsl(c[0], c[1], c[2]);
    const auto back = hsl_to_rgb(h.h, h.s, h.l);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], c[k], 1e-5f);
  }
  const Hsl grey = rgb_to_hsl(0.4f, 0.4f, 0.4f);
  EXPECT_EQ(grey.h, 0.0f);
  EXPECT_EQ(grey.s, 0.0f);
  EXPECT_FLOAT_EQ(grey.l, 0.4f);
}

doc::Channel spot(color::Color ink, float solidity, float value, const geom::Rect& area) {
  doc::Channel ch;
  ch.surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::F32, false});
  std::vector<float> v(static_cast<size_t>(area.area()), value);
  EXPECT_TRUE(raster::write_region(ch.surface, area, v));
  ch.spot = doc::SpotColor{ink, solidity};
  return ch;
}

TEST(MultichannelBackdrop, InksMultiplyOnWhitePaper) {
  const color::Color cyan{raster::ColorMode::Rgb, {0, 1, 1, 0}, 1};
  const color::Color magenta{raster::ColorMode::Rgb, {1, 0, 1, 0}, 1};
  struct Case {
    std::vector<doc::Channel> channels;
    std::array<float, 3> want;
  };
  const geom::Rect all{0, 0, 4, 4};
  std::vector<Case> cases;
  cases.push_back({{spot(cyan, 0, 1, all)}, {0, 1, 1}});
  cases.push_back({{spot(cyan, 0, 0.5f, all)}, {0.5f, 1, 1}});
  cases.push_back({{spot(cyan, 1, 1, all)}, {0, 1, 1}});
  // Solidity shows only at partial coverage: at 0.5 it takes red from 0.5 down to 0.25, while full
  // coverage gives the same cyan either way.
  cases.push_back({{spot(cyan, 1, 0.5f, all)}, {0.25f, 1, 1}});
  cases.push_back({{spot(cyan, 0, 1, all), spot(magenta, 0, 1, all)}, {0, 0, 1}});
  doc::Channel alpha = spot(cyan, 0, 1, all);
  // Without a spot colour the channel carries no ink, so the paper must stay white.
  alpha.spot.reset();
  cases.push_back({{alpha}, {1, 1, 1}});
  for (size_t i = 0; i < cases.size(); ++i) {
    doc::Document d;
    d.channels = cases[i].channels;
    // Two by two pixels of four floats make 16, and index 12 starts the last pixel.
    const PixelPlane px = multichannel_backdrop(d, {1, 1, 3, 3});
    ASSERT_EQ(px.size(), 16u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[12 + k], cases[i].want[k], 1e-6f) << i;
    EXPECT_EQ(px[15], 1.0f);
  }
}

TEST(MultichannelBackdrop, ChannelsAwayFromTheRectangleAddNothing) {
  doc::Document d;
  d.channels.push_back(spot({raster::ColorMode::Rgb, {0, 0, 0, 0}, 1}, 1, 1, {10, 10, 12, 12}));
  const PixelPlane px = multichannel_backdrop(d, {0, 0, 11, 11});
  EXPECT_EQ(px[0], 1.0f);
  EXPECT_EQ(px[(10 * 11 + 10) * 4], 0.0f);  // the one pixel of the rectangle it covers
}

}  // namespace
}  // namespace qv::compose::hsl_test
