// Colour values and their conversions to display RGB and back.
#include "color/color.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color/display_transform.hpp"

#ifdef QV_HAVE_LCMS2_ORACLE
#include <lcms2.h>
#endif

namespace qv::color::color_test {
namespace {

void expect_rgb_near(const Rgb& got, const Rgb& want, float tol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "channel " << i;
}

TEST(ColorToRgb, ReadsComponentsByMode) {
  struct Case {
    Color color;
    Rgb want;
  };
  const Case cases[] = {
      {{ColorMode::Grayscale, {0.25f, 0.9f, 0.9f, 0.9f}, 1}, {0.25f, 0.25f, 0.25f}},
      {{ColorMode::Bitmap, {1.0f, 0.0f, 0.0f, 0.0f}, 1}, {1.0f, 1.0f, 1.0f}},
      {{ColorMode::Duotone, {0.6f, 0.1f, 0.2f, 0.3f}, 1}, {0.6f, 0.6f, 0.6f}},
      // RGB-like modes pass through unclamped; c[3] and alpha are never read.
      {{ColorMode::Rgb, {1.5f, -0.5f, 0.2f, 0.7f}, 0}, {1.5f, -0.5f, 0.2f}},
      {{ColorMode::Indexed, {0.1f, 0.2f, 0.3f, 0.9f}, 1}, {0.1f, 0.2f, 0.3f}},
      {{ColorMode::Multichannel, {0.4f, 0.5f, 0.6f, 0.9f}, 1}, {0.4f, 0.5f, 0.6f}},
  };
  for (const Case& c : cases) EXPECT_EQ(color_to_rgb(c.color), c.want);
}

TEST(ColorToRgb, LabScalesStoredComponentsAndClampsOutOfGamut) {
  const float mid = 128.0f / 255.0f;
  EXPECT_EQ(color_to_rgb({ColorMode::Lab, {0, mid, mid, 0}, 1}), (Rgb{0, 0, 0}));
  expect_rgb_near(color_to_rgb({ColorMode::Lab, {1, mid, mid, 0}, 1}), {1, 1, 1}, 1e-5f);
  // Stored (0.5, 108/255, 168/255) is L 50, a -20, b 40.
  EXPECT_EQ(color_to_rgb({ColorMode::Lab, {0.5f, 108 / 255.0f, 168 / 255.0f, 0}, 1}),
            lab_to_srgb({50, -20, 40}));
  // Saturated Lab far outside sRGB: every channel is clamped into 0..1, none is NaN.
  for (const Lab lab : {Lab{50, 127, -128}, Lab{90, -128, 127}, Lab{5, 127, 127}, Lab{100, 0, 0}}) {
    for (float v : lab_to_srgb(lab)) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
}

TEST(LabConversion, WhiteAndRoundTrip) {
  const Lab white = srgb_to_lab({1, 1, 1});
  EXPECT_NEAR(white[0], 100.0f, 1e-3f);
  EXPECT_NEAR(white[1], 0.0f, 1e-3f);
  EXPECT_NEAR(white[2], 0.0f, 1e-3f);
  // The forward and inverse matrices belong together: a round trip through Lab returns the colour.
  for (float r = 0; r <= 1.0f; r += 0.125f)
    for (float g = 0; g <= 1.0f; g += 0.125f)
      for (float b = 0; b <= 1.0f; b += 0.125f)
        expect_rgb_near(lab_to_srgb(srgb_to_lab({r, g, b})), {r, g, b}, 2e-4f);
}

TEST(LabConversion, SrgbToLabDoesNotClamp) {
  // Values above white and below black extrapolate instead of sticking at the ends.
  EXPECT_GT(srgb_to_lab({1.5f, 1.5f, 1.5f})[0], 100.0f);
  EXPECT_LT(srgb_to_lab({-0.5f, -0.5f, -0.5f})[0], 0.0f);
}

#ifdef QV_HAVE_LCMS2_ORACLE
// The fixed constants agree with an independent D50 Lab <-> sRGB implementation.
TEST(LabConversion, AgreesWithIndependentColourEngine) {
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM to_rgb = cmsCreateTransform(lab, TYPE_Lab_FLT, srgb, TYPE_RGB_FLT,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_FLT, lab, TYPE_Lab_FLT,
                                            INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  ASSERT_TRUE(to_rgb && to_lab);
  for (float r = 0; r <= 1.0f; r += 0.25f)
    for (float g = 0; g <= 1.0f; g += 0.25f)
      for (float b = 0; b <= 1.0f; b += 0.25f) {
        const float in[3] = {r, g, b};
        double want[3];
        float want_f[3];
        cmsDoTransform(to_lab, in, want_f, 1);
        for (int i = 0; i < 3; ++i) want[i] = want_f[i];
        const Lab got = srgb_to_lab({r, g, b});
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 0.05) << r << " " << g << " " << b;
      }
  for (float l = 5; l <= 95; l += 15)
    for (float a = -40; a <= 40; a += 20)
      for (float b = -40; b <= 40; b += 20) {
        const float in[3] = {l, a, b};
        float want[3];
        cmsDoTransform(to_rgb, in, want, 1);
        Rgb clamped{};
        for (int i = 0; i < 3; ++i) clamped[i] = std::fmin(std::fmax(want[i], 0.0f), 1.0f);
        expect_rgb_near(lab_to_srgb({l, a, b}), clamped, 2e-3f);
      }
  cmsDeleteTransform(to_rgb);
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
}
#endif

TEST(CmykFormulas, ToRgb) {
  ForceColorFormulas formulas;
  struct Case {
    Cmyk in;
    Rgb want;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {1, 1, 1}},
      {{0.2f, 0.4f, 0.6f, 1}, {0, 0, 0}},
      {{0.5f, 0.25f, 0, 0.5f}, {0.25f, 0.375f, 0.5f}},
      {{-0.5f, 0, 0, 0}, {1.5f, 1, 1}},  // inputs are not clamped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cmyk_to_rgb(c.in), c.want);
    EXPECT_EQ(color_to_rgb({ColorMode::Cmyk, c.in, 1}), c.want);
  }
}

TEST(CmykFormulas, FromRgb) {
  ForceColorFormulas formulas;
  struct Case {
    Rgb in;
    Cmyk want;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0, 1}},
      {{1, 1, 1}, {0, 0, 0, 0}},
      {{1, 0, 0}, {0, 1, 1, 0}},
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0, 0.5f}},
      // K at or above 0.999999 is pure black; dividing by 1 - K there would blow up.
      {{1e-7f, 0, 0}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(rgb_to_cmyk(c.in), c.want);
  // Just below the black threshold the division still happens and stays finite.
  const Cmyk dark = rgb_to_cmyk({2e-6f, 1e-6f, 0});
  for (float v : dark) EXPECT_TRUE(std::isfinite(v));
  EXPECT_NEAR(dark[1], 0.5f, 0.1f);
}

}  // namespace
}  // namespace qv::color::color_test
