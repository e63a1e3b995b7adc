// Blend formulas, source-over composition, and the row loop against the per-pixel function.
#include "color/blend.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "base/fault.hpp"

namespace qv::color::blend_test {
namespace {

using M = BlendMode;
using Rgb3 = std::array<float, 3>;

float blend1(M m, float b, float s) { return blend_rgb(m, {b, b, b}, {s, s, s})[0]; }

TEST(BlendRgb, SeparableGuardsAndClamps) {
  struct Case {
    M mode;
    float b, s, want;
  };
  const Case cases[] = {
      {M::Normal, 0.2f, 1.7f, 1.7f},
      {M::PassThrough, 0.2f, -0.3f, -0.3f},
      {M::Dissolve, 0.9f, 0.4f, 0.4f},
      {M::ColorBurn, 1.0f, 0.0f, 1.0f},  // white backdrop wins over the black-source guard
      {M::ColorBurn, 0.5f, 0.0f, 0.0f},
      {M::ColorBurn, 0.5f, 0.25f, 0.0f},  // 1 - min(1, 2)
      {M::ColorBurn, 0.75f, 0.5f, 0.5f},
      {M::ColorDodge, 0.0f, 1.0f, 0.0f},  // black backdrop wins over the white-source guard
      {M::ColorDodge, 0.5f, 1.0f, 1.0f},
      {M::ColorDodge, 0.25f, 0.5f, 0.5f},
      {M::Divide, 0.0f, 0.0f, 0.0f},
      {M::Divide, 0.3f, 0.0f, 1.0f},
      {M::Divide, 0.8f, 0.4f, 1.0f},  // 2 clamped
      {M::Divide, 0.2f, 0.4f, 0.5f},
      {M::HardMix, 0.5f, 0.4999995f, 1.0f},
      {M::HardMix, 0.5f, 0.49f, 0.0f},
      {M::Multiply, 2.0f, 0.75f, 1.5f},  // no clamp
      {M::Screen, 0.5f, 0.5f, 0.75f},
      {M::Darken, 0.3f, 0.6f, 0.3f},
      {M::Lighten, 0.3f, 0.6f, 0.6f},
      {M::LinearBurn, 0.3f, 0.4f, 0.0f},
      {M::LinearDodge, 0.7f, 0.6f, 1.0f},
      {M::Overlay, 0.5f, 0.8f, 0.8f},  // b = 0.5 takes the multiply half: 0.5 * 1.6
      {M::Overlay, 0.75f, 0.5f, 0.75f},
      {M::SoftLight, -0.5f, 0.75f, -0.25f},  // sqrt of max(b, 0) = 0
      {M::SoftLight, 0.25f, 1.0f, 0.5f},
      {M::HardLight, 0.5f, 0.5f, 0.5f},
      {M::HardLight, 0.5f, 0.75f, 0.75f},
      {M::VividLight, 1.0f, 0.0f, 1.0f},  // burn half keeps its b >= 1 guard
      {M::VividLight, 0.0f, 1.0f, 0.0f},  // dodge half keeps its b <= 0 guard
      {M::VividLight, 0.5f, 0.75f, 1.0f},  // dodge with t = 0.5
      {M::LinearLight, 0.8f, 0.9f, 1.0f},
      {M::LinearLight, 0.1f, 0.2f, 0.0f},
      {M::PinLight, 0.6f, 0.25f, 0.5f},
      {M::PinLight, 0.2f, 0.75f, 0.5f},
      {M::Difference, 0.2f, 0.7f, 0.5f},
      {M::Exclusion, 2.0f, 0.5f, 0.5f},  // 2.5 - 2, no clamp
      {M::Subtract, 0.2f, 0.7f, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(blend1(c.mode, c.b, c.s), c.want)
        << "mode " << int(c.mode) << " b " << c.b << " s " << c.s;
}

TEST(BlendRgb, NonSeparable) {
  const Rgb3 grey{0.5f, 0.5f, 0.5f};
  const Rgb3 got_color = blend_rgb(M::Color, grey, {1, 0, 0});
  EXPECT_FLOAT_EQ(got_color[0], 1.0f);
  EXPECT_FLOAT_EQ(got_color[1], 0.2857143f);
  EXPECT_FLOAT_EQ(got_color[2], 0.2857143f);
  const Rgb3 got_lum = blend_rgb(M::Luminosity, {0, 0, 1}, {1, 1, 1});
  for (float v : got_lum) EXPECT_FLOAT_EQ(v, 1.0f);

  // A grey backdrop has no saturation: Hue gives the grey of its luminance for any source.
  for (const Rgb3 src : {Rgb3{1, 0, 0}, Rgb3{0.2f, 0.9f, 0.4f}})
    for (float v : blend_rgb(M::Hue, {0.3f, 0.3f, 0.3f}, src)) EXPECT_NEAR(v, 0.3f, 1e-6f);
  // A grey source removes the backdrop's saturation and keeps its luminance.
  const Rgb3 backdrop{0.8f, 0.2f, 0.4f};
  const float l = (0.3f * 0.8f + 0.59f * 0.2f) + 0.11f * 0.4f;
  for (float v : blend_rgb(M::Saturation, backdrop, grey)) EXPECT_NEAR(v, l, 1e-6f);

  // Equal luminance keeps the backdrop for both Darker and Lighter Color.
  const Rgb3 a{1, 0, 0}, b{0.3f, 0.3f, 0.3f};  // both luminance 0.3
  EXPECT_EQ(blend_rgb(M::DarkerColor, a, b), a);
  EXPECT_EQ(blend_rgb(M::LighterColor, a, b), a);
  EXPECT_EQ(blend_rgb(M::DarkerColor, {1, 1, 1}, b), b);
  EXPECT_EQ(blend_rgb(M::LighterColor, {0, 0, 0}, b), b);

  // Hue keeps the source's hue at the backdrop's luminance and saturation.
  const Rgb3 hue = blend_rgb(M::Hue, {0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.1f});
  EXPECT_GT(hue[0], hue[1]);
  EXPECT_FLOAT_EQ(hue[1], hue[2]);
  EXPECT_NEAR((0.3f * hue[0] + 0.59f * hue[1]) + 0.11f * hue[2],
              (0.3f * 0.2f + 0.59f * 0.4f) + 0.11f * 0.6f, 1e-6f);
}

TEST(BlendRgb, SetLumClipsWithoutLeavingRange) {
  // Luminosity of a bright source on a saturated backdrop pushes channels past 1 before clipping.
  for (M m : {M::Hue, M::Saturation, M::Color, M::Luminosity})
    for (float v : blend_rgb(m, {0.9f, 0.05f, 0.9f}, {0.95f, 0.95f, 0.1f})) {
      EXPECT_GE(v, -1e-6f);
      EXPECT_LE(v, 1.0f + 1e-6f);
    }
}

TEST(BlendOver, TransparentPixelsGiveZeroNotNaN) {
  for (int m = 0; m < kBlendModeCount; ++m) {
    const Rgba got = blend_over(M(m), {0.3f, 0.6f, 0.9f, 0}, {0.8f, 0.1f, 0.5f, 0});
    EXPECT_EQ(got, (Rgba{0, 0, 0, 0})) << "mode " << m;
  }
}

TEST(BlendOver, AlphaWeighting) {
  // Opaque source over anything: the blend result itself.
  const Rgba opaque = blend_over(M::Multiply, {0.5f, 0.5f, 0.5f, 0.3f}, {0.5f, 1, 0, 1});
  EXPECT_FLOAT_EQ(opaque[3], 1.0f);
  EXPECT_FLOAT_EQ(opaque[0], 0.3f * 0.25f + 0.7f * 0.5f);  // as·ab·B + as(1-ab)·Cs
  // Transparent backdrop: the source colour with its alpha, whatever the mode.
  const Rgba on_empty = blend_over(M::Difference, {0.9f, 0.9f, 0.9f, 0}, {0.2f, 0.4f, 0.6f, 0.5f});
  EXPECT_FLOAT_EQ(on_empty[0], 0.2f);
  EXPECT_FLOAT_EQ(on_empty[2], 0.6f);
  EXPECT_FLOAT_EQ(on_empty[3], 0.5f);
  // Transparent source leaves the backdrop.
  const Rgba unchanged = blend_over(M::Screen, {0.2f, 0.4f, 0.6f, 0.5f}, {1, 1, 1, 0});
  EXPECT_FLOAT_EQ(unchanged[1], 0.4f);
  EXPECT_FLOAT_EQ(unchanged[3], 0.5f);
  // Half over half: ao = 0.75.
  const Rgba half = blend_over(M::Normal, {0, 0, 0, 0.5f}, {1, 1, 1, 0.5f});
  EXPECT_FLOAT_EQ(half[3], 0.75f);
  EXPECT_FLOAT_EQ(half[0], 0.5f / 0.75f);
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The SIMD row loop must give exactly the per-pixel function's bits, for every mode, at every
// position in a row (vector body and scalar tail), including the guard values and values outside
// 0..1.
TEST(BlendOverRow, MatchesPerPixelBitForBit) {
  std::mt19937 rng(1234);
  const float specials[] = {0.0f, 1.0f, 0.5f, 0.4999995f, -0.25f, 1.5f, 1e-30f, 0.999999f};
  std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
  std::uniform_int_distribution<int> which(0, 15);
  auto value = [&] {
    const int w = which(rng);
    return w < 8 ? specials[w] : unit(rng);
  };
  for (size_t pixels : {size_t{1}, size_t{3}, size_t{4}, size_t{37}}) {
    std::vector<float> back(pixels * 4), src(pixels * 4);
    for (int trial = 0; trial < 40; ++trial) {
      for (auto& v : back) v = value();
      for (auto& v : src) v = value();
      for (size_t p = 0; p < pixels; ++p) {  // alphas inside 0..1, zeros included
        back[p * 4 + 3] = std::fabs(back[p * 4 + 3]) > 1 ? 1 : std::fabs(back[p * 4 + 3]);
        src[p * 4 + 3] = std::fabs(src[p * 4 + 3]) > 1 ? 1 : std::fabs(src[p * 4 + 3]);
      }
      for (int m = 0; m < kBlendModeCount; ++m) {
        std::vector<float> row = back;
        blend_over_row(M(m), row, src);
        for (size_t p = 0; p < pixels; ++p) {
          const Rgba want = blend_over(M(m), {back[p * 4], back[p * 4 + 1], back[p * 4 + 2], back[p * 4 + 3]},
                                       {src[p * 4], src[p * 4 + 1], src[p * 4 + 2], src[p * 4 + 3]});
          for (int c = 0; c < 4; ++c)
            ASSERT_TRUE(same_bits(row[p * 4 + c], want[c]))
                << "mode " << m << " pixel " << p << "/" << pixels << " channel " << c << ": "
                << row[p * 4 + c] << " vs " << want[c];
        }
      }
    }
  }
}

TEST(BlendOverRow, LengthMismatchIsAnInternalFault) {
  std::vector<float> back(8), src(4), odd(7);
  EXPECT_THROW(blend_over_row(M::Normal, back, src), base::InternalFault);
  EXPECT_THROW(blend_over_row(M::Normal, odd, odd), base::InternalFault);
  EXPECT_EQ(back, std::vector<float>(8));
}

TEST(BlendNames, DisplayNamesAndLenientParsing) {
  EXPECT_EQ(blend_mode_display_name(11), "Linear Dodge (Add)");
  EXPECT_EQ(blend_mode_display_name(28), "");
  struct Case {
    const char* text;
    std::optional<BlendMode> mode;
  };
  const Case cases[] = {
      {"Pass Through", BlendMode::PassThrough},
      {"passthrough", BlendMode::PassThrough},
      {"linear-dodge (add)", BlendMode::LinearDodge},
      {"LINEAR_DODGE", BlendMode::LinearDodge},
      {"Color", BlendMode::Color},
      {"color burn", BlendMode::ColorBurn},
      {"", std::nullopt},
      {"()", std::nullopt},
      {"multiplý", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_blend_mode(c.text), c.mode) << c.text;
}

TEST(BlendModeNames, NormalisedNamesMatchTheDisplayNameOrTheIdentifier) {
  EXPECT_EQ(normalize_mode_name("Linear Dodge (Add)"), "lineardodgeadd");
  EXPECT_EQ(normalize_mode_name("Soft_Light-É"), "softlight\xC3\x89");  // non-ASCII bytes stay
  EXPECT_TRUE(blend_mode_name_matches(normalize_mode_name("Soft_Light"), BlendMode::SoftLight));
  EXPECT_TRUE(blend_mode_name_matches(normalize_mode_name("soft light"), BlendMode::SoftLight));
  EXPECT_TRUE(blend_mode_name_matches("lineardodge", BlendMode::LinearDodge));  // the identifier
  EXPECT_TRUE(blend_mode_name_matches("lineardodgeadd", BlendMode::LinearDodge));  // the display name
  EXPECT_FALSE(blend_mode_name_matches("Soft Light", BlendMode::SoftLight));  // the input must be normalised
  EXPECT_FALSE(blend_mode_name_matches("softlight", BlendMode::HardLight));
  EXPECT_EQ(parse_blend_mode("pass_through"), BlendMode::PassThrough);
}

}  // namespace
}  // namespace qv::color::blend_test
