/*
 * Checks how JSON options become a ChannelBlend and what blend_channel_sample then returns for
 * single samples. The first test feeds parse_channel_blend missing, mistyped, out-of-range and
 * refused options. The second skips the parser and builds blends by hand, so a wrong formula can't
 * hide behind a parsing error. Neither test needs an engine or a document.
 */
#include "commands/channel/channel_calc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace qv::commands::channel_calc_test {
namespace {

using color::BlendMode;
using Kind = ChannelBlend::Kind;

TEST(ChannelCalc, ParsesDefaultsClampsAndRefuses) {
  // An empty object and a non-object both give the defaults: Multiply, scale 1, offset 0.
  EXPECT_EQ(*parse_channel_blend(nlohmann::json::object()), (ChannelBlend{Kind::Blend, BlendMode::Multiply, 1, 0}));
  EXPECT_EQ(*parse_channel_blend(nlohmann::json::array()), (ChannelBlend{Kind::Blend, BlendMode::Multiply, 1, 0}));
  // Mistyped members fall back rather than fail.
  EXPECT_EQ(*parse_channel_blend({{"blending", 3}, {"scale", "2"}}), (ChannelBlend{}));

  // Scale 5 is held to 2. The offset is given in 8-bit levels, so 300 / 255 passes 1 and is held
  // there.
  const auto add = parse_channel_blend({{"blending", "ADD"}, {"scale", 5}, {"offset", 300}});
  ASSERT_TRUE(add);
  EXPECT_EQ(add->kind, Kind::Add);
  EXPECT_EQ(add->scale, 2.0f);
  EXPECT_EQ(add->offset, 1.0f);

  // Scale 0.5 is raised to 1, and -51 / 255 gives -0.2. The mode stays at Multiply because the
  // kind is not Blend.
  const auto sub = parse_channel_blend({{"blending", "Subtract"}, {"scale", 0.5}, {"offset", -51}});
  EXPECT_EQ(*sub, (ChannelBlend{Kind::Subtract, BlendMode::Multiply, 1.0f, -0.2f}));

  EXPECT_EQ(parse_channel_blend({{"blending", "Color Burn"}})->mode, BlendMode::ColorBurn);
  for (const char* bad : {"hue", "Dissolve", "darker color", "pass through", "LUMINOSITY", "sparkle",
                          "lighter color", "saturation", "color"}) {
    // The error quotes the name in lower case, so "LUMINOSITY" is reported as `luminosity`.
    std::string lower = bad;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto r = parse_channel_blend({{"blending", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "unsupported blending `" + lower + "`");
  }
}

TEST(ChannelCalc, SampleFormulas) {
  struct Case {
    ChannelBlend blend;
    float t, s, want;
  };
  const auto mode = [](BlendMode m) { return ChannelBlend{Kind::Blend, m, 1, 0}; };
  // Subtract with offset 0.5 gives 0.2 - 0.5 + 0.5 = 0.2; without it, -0.3 is clamped to 0. Add
  // gives (0.4 + 0.6) / 2 + 0.1 = 0.6. Dodge, Burn and Divide pin the zero divisors, and HardMix
  // accepts a sum of 0.9999995 as reaching 1.
  const Case cases[] = {
      {{Kind::Subtract, BlendMode::Multiply, 1, 0.5f}, 0.2f, 0.5f, 0.2f},
      {{Kind::Subtract, BlendMode::Multiply, 1, 0}, 0.2f, 0.5f, 0.0f},
      {{Kind::Add, BlendMode::Multiply, 2, 0.1f}, 0.4f, 0.6f, 0.6f},
      {mode(BlendMode::Multiply), 0.5f, 0.5f, 0.25f},
      {mode(BlendMode::ColorDodge), 0.3f, 1.0f, 1.0f},
      {mode(BlendMode::ColorDodge), 0.0f, 1.0f, 0.0f},
      {mode(BlendMode::ColorBurn), 1.0f, 0.0f, 1.0f},
      {mode(BlendMode::ColorBurn), 0.5f, 0.0f, 0.0f},
      {mode(BlendMode::Overlay), 0.75f, 0.5f, 0.75f},
      {mode(BlendMode::HardLight), 0.5f, 0.75f, 0.75f},
      {mode(BlendMode::VividLight), 0.5f, 0.25f, 0.0f},
      {mode(BlendMode::LinearLight), 0.9f, 0.9f, 1.0f},
      {mode(BlendMode::PinLight), 0.2f, 0.8f, 0.6f},
      {mode(BlendMode::HardMix), 0.5f, 0.4999995f, 1.0f},
      {mode(BlendMode::HardMix), 0.5f, 0.49f, 0.0f},
      {mode(BlendMode::Divide), 0.0f, 0.0f, 0.0f},
      {mode(BlendMode::Divide), 0.3f, 0.0f, 1.0f},
      {mode(BlendMode::Exclusion), 0.5f, 0.5f, 0.5f},
      {mode(BlendMode::SoftLight), 0.25f, 1.0f, 0.5f},
      {mode(BlendMode::Normal), 0.1f, 0.7f, 0.7f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(blend_channel_sample(c.blend, c.t, c.s), c.want, 1e-6f)
        << int(c.blend.kind) << "/" << int(c.blend.mode) << " t=" << c.t << " s=" << c.s;

  // A NaN source must leave the target sample exactly as it was, whichever way the comparison
  // runs.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(blend_channel_sample(mode(BlendMode::Darken), 0.4f, nan), 0.4f);
  EXPECT_EQ(blend_channel_sample(mode(BlendMode::Lighten), 0.4f, nan), 0.4f);
}

}  // namespace
}  // namespace qv::commands::channel_calc_test
