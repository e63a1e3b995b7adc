/*
 * Checks apply_adjustment by running it in place on float RGBA buffers of one or two pixels and
 * comparing the result with values worked out by hand. Most tests go through adjusted, which
 * builds one opaque pixel, applies a single adjustment and hands back the colour for expect_rgb or
 * a direct comparison. Two sweeps instead take the list from every_kind and check rules that hold
 * whatever the adjustment: alpha survives, fully transparent pixels stay as they were, and NaN
 * input is survivable.
 */
#include "compose/adjust.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::compose::adjust_test {
namespace {

using Rgb = std::array<float, 3>;

RgbaBuffer one_pixel(float r, float g, float b, float a = 1, geom::Rect rect = {0, 0, 1, 1}) {
  RgbaBuffer buf(rect);
  // Replaces the whole array with four floats, so a caller passing its own rect must keep it to
  // one pixel in area.
  buf.pixels = {r, g, b, a};
  return buf;
}

// Alpha is 1 on the way in and must come back exactly 1, so each colour test also guards alpha.
// The last two arguments stay false and 0 here; the sweeps pass true and 255.
Rgb adjusted(const doc::Adjustment& adj, Rgb c, bool use_doc_gamma = false, float doc_gamma = 2.2f) {
  RgbaBuffer buf = one_pixel(c[0], c[1], c[2]);
  apply_adjustment(adj, buf, use_doc_gamma, doc_gamma, false, 0);
  EXPECT_EQ(buf.pixels[3], 1.0f);
  return {buf.pixels[0], buf.pixels[1], buf.pixels[2]};
}

// A tolerance of 0 demands equality, and a NaN result fails at any tolerance.
void expect_rgb(Rgb got, Rgb want, float tol = 1e-6f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "channel " << k;
}

std::vector<doc::Adjustment> every_kind() {
  std::vector<doc::Adjustment> all;
  doc::ColorLookup cl;
  cl.size = 2;
  // 24 floats are 2·2·2 grid points times three channels, so the table length must change along
  // with size.
  cl.lut = std::make_shared<const std::vector<float>>(24, 0.5f);
  cl.dither = true;
  doc::GradientMap gm;
  gm.dither = true;
  all = {doc::BrightnessContrast{10, 20, false}, doc::Levels{}, doc::Curves{}, doc::Exposure{1, 0.1f, 1.2f},
         doc::Vibrance{50, 10}, doc::HueSaturation{}, doc::ColorBalance{}, doc::BlackWhite{}, doc::PhotoFilter{},
         doc::ChannelMixer{}, cl, doc::Invert{}, doc::Posterize{}, doc::Threshold{}, gm, doc::SelectiveColor{},
         doc::Unsupported{}};
  // Only the number of entries is compared, so when the constant grows, the new kind needs its own
  // entry above.
  EXPECT_EQ(all.size(), doc::kAdjustmentKindCount);
  return all;
}

TEST(ApplyAdjustment, TransparentPixelsAndAlphaAreNeverTouched) {
  for (const doc::Adjustment& adj : every_kind()) {
    RgbaBuffer buf(geom::Rect{0, 0, 2, 1});
    // The first pixel has alpha 0 and out-of-range colours, so even a bare clamp would show,
    // turning -0.5 into 0. The second is partly transparent and may change colour, so only its
    // alpha is checked.
    buf.pixels = {-0.5f, 2.0f, 0.25f, 0.0f, 0.3f, 0.6f, 0.9f, 0.375f};
    apply_adjustment(adj, buf, false, 2.2f, true, 255);
    EXPECT_EQ(buf.pixels[0], -0.5f) << adj.index();
    EXPECT_EQ(buf.pixels[1], 2.0f) << adj.index();
    EXPECT_EQ(buf.pixels[2], 0.25f) << adj.index();
    EXPECT_EQ(buf.pixels[3], 0.0f) << adj.index();
    EXPECT_EQ(buf.pixels[7], 0.375f) << adj.index();
  }
}

TEST(ApplyAdjustment, NeutralSettingsOnlyClampWhereTheKindClamps) {
  const Rgb wild{-0.25f, 0.4f, 1.5f};
  expect_rgb(adjusted(doc::BrightnessContrast{0, 0, false}, wild), {0, 0.4f, 1});
  expect_rgb(adjusted(doc::Exposure{0, 0, 1}, wild), {0, 0.4f, 1}, 1e-5f);
  expect_rgb(adjusted(doc::ChannelMixer{}, wild), {0, 0.4f, 1});
  expect_rgb(adjusted(doc::Unsupported{}, wild), wild);
  // Invert is unclamped and its own inverse, out-of-range values included (exactly where 1 - v is
  // exact in f32).
  const Rgb exact{-0.25f, 0.75f, 1.5f};
  expect_rgb(adjusted(doc::Invert{}, exact), {1.25f, 0.25f, -0.5f}, 0);
  expect_rgb(adjusted(doc::Invert{}, adjusted(doc::Invert{}, exact)), exact, 0);
}

TEST(ApplyAdjustment, BrightnessContrast) {
  // Legacy contrast 100 acts as 99 (k = 100); -100 flattens to 0.5 + brightness/255.
  expect_rgb(adjusted(doc::BrightnessContrast{0, 100, true}, {0.504f, 0.496f, 0.5f}), {0.9f, 0.1f, 0.5f}, 1e-4f);
  // 51/255 is 0.2, so every input lands on 0.7.
  expect_rgb(adjusted(doc::BrightnessContrast{51, -100, true}, {0, 0.7f, 1}), {0.7f, 0.7f, 0.7f});
  // Modern contrast is an S-curve through (0.5, 0.5) that keeps the ends.
  const Rgb s = adjusted(doc::BrightnessContrast{0, 64, false}, {0.25f, 0.5f, 1.0f});
  EXPECT_LT(s[0], 0.25f);
  EXPECT_NEAR(s[1], 0.5f, 1e-6f);
  EXPECT_NEAR(s[2], 1.0f, 1e-6f);
  // Modern brightness lifts the middle but keeps black and white.
  const Rgb b = adjusted(doc::BrightnessContrast{50, 0, false}, {0, 0.5f, 1});
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_GT(b[1], 0.55f);
  EXPECT_NEAR(b[2], 1.0f, 1e-6f);
}

TEST(ApplyAdjustment, ExposureWorksInTheDocumentsTransferSpace) {
  // One stop doubles the decoded value: 0.5 becomes 0.5·2^(1/g) for exponent g.
  expect_rgb(adjusted(doc::Exposure{1, 0, 1}, {0.5f, 0.25f, 0}), {0.5f * std::pow(2.0f, 1 / 2.2f),
                                                                0.25f * std::pow(2.0f, 1 / 2.2f), 0},
             1e-5f);
  // With exponent 1 the stored values are already linear, so one stop simply doubles 0.25 to 0.5.
  expect_rgb(adjusted(doc::Exposure{1, 0, 1}, {0.25f, 0.25f, 0.25f}, true, 1.0f), {0.5f, 0.5f, 0.5f}, 1e-6f);
  expect_rgb(adjusted(doc::Exposure{1, 0, 1}, {0.5f, 0.5f, 0.5f}, true, 1.732f),
             {0.5f * std::pow(2.0f, 1 / 1.732f), 0.5f * std::pow(2.0f, 1 / 1.732f), 0.5f * std::pow(2.0f, 1 / 1.732f)},
             1e-5f);
}

TEST(ApplyAdjustment, VibranceLeavesGreysGrey) {
  for (float v : {0.0f, 0.2f, 0.5f, 1.0f}) {
    expect_rgb(adjusted(doc::Vibrance{100, 0}, {v, v, v}), {v, v, v});
    expect_rgb(adjusted(doc::Vibrance{-100, 40}, {v, v, v}), {v, v, v});
  }
  // Weak colours gain saturation, and strong ones gain less than weak ones.
  const Rgb weak = adjusted(doc::Vibrance{100, 0}, {0.55f, 0.5f, 0.5f});
  EXPECT_GT(weak[0] - weak[1], 0.05f);
  const Rgb strong = adjusted(doc::Vibrance{100, 0}, {1.0f, 0.0f, 0.0f});
  // Pure red already has the widest possible channel spread, so it must come back unchanged.
  expect_rgb(strong, {1, 0, 0}, 1e-6f);
  const Rgb less = adjusted(doc::Vibrance{-100, 0}, {0.8f, 0.2f, 0.2f});
  EXPECT_LT(less[0] - less[1], 0.6f);
}

TEST(ApplyAdjustment, ColorBalanceAndPhotoFilter) {
  doc::ColorBalance cb;
  cb.preserve_luminosity = false;
  cb.midtones = {100, 0, -100};
  expect_rgb(adjusted(cb, {0.5f, 0.5f, 0.5f}), {1, 0.5f, 0});  // a full ±100 moves midtones by ±0.5
  cb.preserve_luminosity = true;
  const Rgb kept = adjusted(cb, {0.5f, 0.5f, 0.5f});
  // The weights sum to 1, so grey 0.5 has luminosity 0.5. Without preservation the result {1, 0.5,
  // 0} would give about 0.59, well outside the tolerance.
  EXPECT_NEAR(0.299f * kept[0] + 0.587f * kept[1] + 0.114f * kept[2], 0.5f, 0.02f);

  doc::PhotoFilter pf{{1, 0, 0}, 1.0f, false};
  expect_rgb(adjusted(pf, {0.6f, 0.6f, 1.5f}), {0.6f, 0, 0});
  pf.density = 0.5f;
  // At half density the green and blue factors are 0.5, and 1.5 becoming 0.75 shows the input is
  // not clamped first.
  expect_rgb(adjusted(pf, {0.6f, 0.6f, 1.5f}), {0.6f, 0.3f, 0.75f});
}

TEST(ApplyAdjustment, BlackWhiteWeightsThePrimaryAndSecondaryRange) {
  doc::BlackWhite bw;
  // Expected greys fit min + (mid - min)·secondary + (max - mid)·primary. For {1, 1, 0} that is 0
  // + 1·0.6 + 0, and for an equal-channel grey both ranges vanish, leaving the value itself.
  bw.weights = {40, 60, 40, 60, 20, 80};
  expect_rgb(adjusted(bw, {1, 0, 0}), {0.4f, 0.4f, 0.4f});    // reds
  expect_rgb(adjusted(bw, {1, 1, 0}), {0.6f, 0.6f, 0.6f});    // reds at full, yellows over the mid
  expect_rgb(adjusted(bw, {0, 0, 1}), {0.2f, 0.2f, 0.2f});    // blues
  expect_rgb(adjusted(bw, {0.3f, 0.3f, 0.3f}), {0.3f, 0.3f, 0.3f});
  bw.tint = doc::Rgb3{1, 0.5f, 0};
  expect_rgb(adjusted(bw, {0.3f, 0.3f, 0.3f}), {0.45f, 0.3f, 0.15f});
}

TEST(ApplyAdjustment, ChannelMixerMonochromeUsesRowZero) {
  doc::ChannelMixer cm;
  cm.monochrome = true;
  cm.matrix[0] = {0.5f, 0.25f, 0, 0.1f};
  // Row 0 gives 0.5·0.4 + 0.25·0.8 + 0.1 = 0.5. This row would give 3.2, so reading it by mistake
  // would show.
  cm.matrix[1] = {1, 1, 1, 1};
  expect_rgb(adjusted(cm, {0.4f, 0.8f, 1}), {0.5f, 0.5f, 0.5f});
}

TEST(ApplyAdjustment, PosterizeLevels) {
  // Level counts 0 and 1 behave like 2. With 4 levels the outputs are multiples of 85/255, and 0.5
  // lands on 170/255.
  struct Case {
    uint32_t levels;
    float in, out;
  } cases[] = {{0, 0.4f, 0}, {1, 0.6f, 1}, {2, 0.6f, 1}, {2, 0.4f, 0}, {4, 0.5f, 170.0f / 255},
               {300, 0.5f, 127.0f / 255}, {255, 1.0f, 1.0f}, {4, -2.0f, 0}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(adjusted(doc::Posterize{c.levels}, {c.in, c.in, c.in})[0], c.out) << c.levels << " " << c.in;
  }
}

TEST(ApplyAdjustment, ThresholdComparesRounded8BitValues) {
  const float mid = 127.5f / 255.0f;
  // The threshold 0.5 and the input both scale to 127.5 and round to 128, and equality counts as
  // white; 127.4 rounds to 127 and turns black.
  expect_rgb(adjusted(doc::Threshold{0.5f}, {mid, mid, mid}), {1, 1, 1});
  const float below = 127.4f / 255.0f;
  expect_rgb(adjusted(doc::Threshold{0.5f}, {below, below, below}), {0, 0, 0});
  expect_rgb(adjusted(doc::Threshold{0.0f}, {0, 0, 0}), {1, 1, 1});
}

TEST(ApplyAdjustment, NanColoursNeverCrashAnyKind) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const doc::Adjustment& adj : every_kind()) {
    // Converting NaN to an integer is undefined in C++, so a kind that turns colour into a table
    // index must handle NaN first. Colour results are left unchecked.
    RgbaBuffer buf = one_pixel(nan, 0.5f, nan);
    apply_adjustment(adj, buf, false, 2.2f, true, 255);
    EXPECT_EQ(buf.pixels[3], 1.0f) << adj.index();
  }
}

}  // namespace
}  // namespace qv::compose::adjust_test
