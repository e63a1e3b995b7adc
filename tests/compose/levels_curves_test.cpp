#include "compose/levels_curves.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "color/display_transform.hpp"
#include "compose/adjust.hpp"

namespace qv::compose::levels_curves_test {
namespace {

using doc::CurvePoint;

TEST(CurveLut, DegenerateCurvesAreTheIdentity) {
  const std::vector<std::vector<CurvePoint>> cases = {
      {}, {{0.3f, 0.9f}}, {{0.5f, 0.1f}, {0.5000005f, 0.9f}, {0.5000009f, 0.2f}}};
  for (const auto& pts : cases) {
    const std::vector<float> t = curve_lut(pts);
    ASSERT_EQ(t.size(), 4096u);
    for (size_t k = 0; k < t.size(); k += 273) EXPECT_EQ(t[k], static_cast<float>(k) / 4095.0f);
  }
}

TEST(CurveLut, TwoPointsGiveAClampedRamp) {
  const std::vector<float> t = curve_lut(std::vector<CurvePoint>{{0.25f, 0}, {0.75f, 1}});
  EXPECT_EQ(t[0], 0.0f);
  EXPECT_EQ(t[1023], 0.0f);  // 1023/4095 < 0.25
  EXPECT_EQ(t[3072], 1.0f);  // 3072/4095 > 0.75
  EXPECT_EQ(t[4095], 1.0f);
  EXPECT_NEAR(t[2048], (2048.0f / 4095 - 0.25f) * 2, 1e-6f);
}

TEST(CurveLut, OrderOfPointsDoesNotMatterAndValuesStayInRange) {
  const std::vector<CurvePoint> sorted{{0, 0}, {0.2f, 0.6f}, {0.5f, 0.1f}, {1, 1}};
  const std::vector<CurvePoint> shuffled{{0.5f, 0.1f}, {1, 1}, {0, 0}, {0.2f, 0.6f}};
  const std::vector<float> a = curve_lut(sorted), b = curve_lut(shuffled);
  EXPECT_EQ(a, b);
  for (float v : a) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  EXPECT_NEAR(a[static_cast<size_t>(0.2f * 4095 + 0.5f)], 0.6f, 2e-3f);  // passes through its points
}

TEST(ApplyToneTables, RgbRowsReadEveryChannelAsToneLookupDoes) {
  // Three different curved tables, and inputs on, between and beyond the table entries: ends, NaN,
  // negative, above 1 and the last entry, where the upper neighbour is the entry itself.
  ToneTables t;
  for (int c = 0; c < 4; ++c) {
    t.t[c].resize(kToneTableSize);
    for (size_t i = 0; i < kToneTableSize; ++i)
      t.t[c][i] = std::pow(static_cast<float>(i) / 4095.0f, 0.5f + 0.4f * static_cast<float>(c));
  }
  const float nan = std::nanf("");
  const std::vector<float> inputs = {0.0f,  1.0f, 0.5f, 1.0f / 3.0f, 4094.5f / 4095.0f, 0.99999f,
                                     -0.2f, 1.7f, nan,  1e-7f,       0.123456f,         0.87654f};
  std::vector<float> px;
  for (size_t k = 0; k < inputs.size(); ++k)
    px.insert(px.end(), {inputs[k], inputs[(k + 5) % inputs.size()], inputs[(k + 7) % inputs.size()], 0.5f});
  px.insert(px.end(), {0.3f, 0.3f, 0.3f, 0.0f});  // transparent: left alone
  // Random pixels, some of them not drawn (alpha 0, -0, negative or NaN), so that every vector width
  // meets drawn and undrawn lanes and leaves a tail.
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-0.1f, 1.1f);
  const float alphas[] = {0.5f, 1.0f, 0.0f, -0.0f, -1.0f, nan, 1e-30f};
  for (int k = 0; k < 1001; ++k) {
    const float a = alphas[rng() % 7 < 3 ? 0 : rng() % 7];
    px.insert(px.end(), {u(rng), k % 11 == 0 ? inputs[rng() % inputs.size()] : u(rng), u(rng), a});
  }
  const std::vector<float> before = px;
  for (raster::VectorLevel level :
       {raster::VectorLevel::Scalar, raster::VectorLevel::Avx2, raster::VectorLevel::Avx512}) {
    if (level > raster::best_vector_level()) continue;
    px = before;
    apply_tone_tables(t, doc::ChannelSpace::Rgb, px, level);
    for (size_t j = 0; j < px.size() / 4; ++j) {
      const float* b = &before[4 * j];
      const bool drawn = b[3] > 0.0f;
      for (int c = 0; c < 3; ++c) {
        const float want = drawn ? tone_lookup(t.t[c], b[c]) : b[c];
        ASSERT_EQ(std::memcmp(&px[4 * j + c], &want, sizeof want), 0)
            << "pixel " << j << " channel " << c << " level " << static_cast<int>(level);
      }
      ASSERT_EQ(std::memcmp(&px[4 * j + 3], &b[3], sizeof(float)), 0) << "alpha of pixel " << j;
    }
  }

  // Tables from build_tone_tables carry their pairs; without them the loop pairs the tables itself.
  doc::Levels lv;
  lv.master.gamma = 1.3f;
  lv.per_channel[1].in_black = 0.1f;
  ToneTables built = build_tone_tables(lv, false, 0.0f);
  std::vector<float> with_pairs = before, without = before;
  apply_tone_tables(built, doc::ChannelSpace::Rgb, with_pairs);
  built.rgb_pairs.clear();
  apply_tone_tables(built, doc::ChannelSpace::Rgb, without);
  EXPECT_EQ(std::memcmp(with_pairs.data(), without.data(), without.size() * sizeof(float)), 0);
  EXPECT_NE(with_pairs[8], before[8]);  // the red of 0.5 moves under the gamma
}

bool same_tables(const ToneTables& a, const ToneTables& b) {
  for (size_t k = 0; k < 4; ++k)
    if (a.t[k].size() != b.t[k].size() || std::memcmp(a.t[k].data(), b.t[k].data(), a.t[k].size() * 4) != 0)
      return false;
  return a.rgb_pairs.size() == b.rgb_pairs.size() &&
         std::memcmp(a.rgb_pairs.data(), b.rgb_pairs.data(), a.rgb_pairs.size() * 4) == 0;
}

// Kept tables are those the settings build, whatever was asked before: settings that differ in one
// field, in the sign of a zero, in the quantisation or in a curve's length each get their own, and
// more settings than are kept in turn still come out right.
TEST(SharedToneTables, AreTheBuiltTablesOfTheirOwnSettings) {
  std::vector<doc::Levels> levels(6);
  levels[1].master.gamma = 1.4f;
  levels[2].per_channel[2].out_black = 0.2f;
  levels[3].per_channel[0].in_black = -0.0f;
  levels[4].space = doc::ChannelSpace::Cmyk;
  levels[4].black.in_white = 0.8f;
  levels[5].master.in_black = 0.1f;
  for (int round = 0; round < 2; ++round)
    for (const doc::Levels& lv : levels)
      for (const bool quantize : {false, true}) {
        const auto kept = shared_tone_tables(lv, quantize, 255.0f);
        EXPECT_TRUE(same_tables(*kept, build_tone_tables(lv, quantize, 255.0f)));
      }
  const auto a = shared_tone_tables(levels[1], false, 0.0f);
  EXPECT_EQ(shared_tone_tables(levels[1], false, 0.0f), a);  // asked again: the same tables
  EXPECT_NE(shared_tone_tables(levels[1], true, 255.0f), a);

  std::vector<doc::Curves> curves(3);
  curves[1].per_channel[1] = {{0, 0.1f}, {1, 0.9f}};
  curves[2].per_channel[1] = {{0, 0.1f}, {0.5f, 0.5f}, {1, 0.9f}};
  for (int round = 0; round < 2; ++round)
    for (const doc::Curves& cv : curves) EXPECT_TRUE(same_tables(*shared_tone_tables(cv), build_tone_tables(cv)));
  EXPECT_NE(shared_tone_tables(curves[1]), shared_tone_tables(curves[2]));
}

TEST(ApplyMasterCurve, ComposesChannelFirstThenMaster) {
  std::vector<float> identity(4096);
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<float>(i) / 4095.0f;
  const std::vector<CurvePoint> channel{{0, 0.2f}, {0.6f, 0.9f}, {1, 0.3f}};
  const std::vector<float> own = curve_lut(channel);
  const std::vector<float> with_identity_master = apply_master_curve(identity, channel);
  for (size_t i = 0; i < own.size(); ++i) EXPECT_NEAR(with_identity_master[i], own[i], 1e-6f) << i;

  // A short master table is resampled to the channel table's length; a value of exactly 1 reads its
  // last entry.
  const std::vector<float> master{0.1f, 0.4f, 0.9f};
  const std::vector<float> resampled = apply_master_curve(master, {});
  ASSERT_EQ(resampled.size(), 4096u);
  EXPECT_EQ(resampled[0], 0.1f);
  EXPECT_EQ(resampled[4095], 0.9f);
  EXPECT_NEAR(resampled[1024], 0.1f + (1024.0f / 4095 * 2) * 0.3f, 1e-6f);
}

TEST(LevelsTable, QuantisedEntriesLieOnTheDocumentGrid) {
  doc::LevelsChannel ch;
  ch.in_black = 0.1f;
  ch.in_white = 0.85f;
  for (float q : {255.0f, 32768.0f}) {
    const std::vector<float> t = levels_table(ch, doc::LevelsChannel{}, true, q);
    for (size_t i = 0; i < t.size(); i += 7) {
      const float steps = t[i] * q;
      EXPECT_NEAR(steps, std::round(steps), 1e-3f * q / 255.0f) << q << " " << i;
    }
  }
  // 2048/4095 on the 8-bit grid is 128/255, then (128/255 - 0.1)/0.75 = 136.67/255 snaps to 137/255.
  const std::vector<float> t8 = levels_table(ch, doc::LevelsChannel{}, true, 255.0f);
  EXPECT_NEAR(t8[2048], 137.0f / 255.0f, 1e-6f);
  const std::vector<float> free = levels_table(ch, doc::LevelsChannel{}, false, 0.0f);
  EXPECT_NEAR(free[2048], (2048.0f / 4095 - 0.1f) / 0.75f, 1e-6f);
  // A grid that is not a number, or below 1, is no grid.
  EXPECT_EQ(levels_table(ch, doc::LevelsChannel{}, true, NAN), free);
  EXPECT_EQ(levels_table(ch, doc::LevelsChannel{}, true, 0.5f), free);
}

RgbaBuffer one_pixel(float r, float g, float b, float a = 1) {
  RgbaBuffer buf(geom::Rect{0, 0, 1, 1});
  buf.pixels = {r, g, b, a};
  return buf;
}

TEST(LevelsAndCurves, MasterAndChannelComposeInOppositeOrders) {
  // Master maps x to 0.5 + x/2, red to x/2: Levels gives red(master(0)) = 0.25, Curves master(red(0)) = 0.5.
  doc::Levels lv;
  lv.master.out_black = 0.5f;
  lv.per_channel[0].out_white = 0.5f;
  RgbaBuffer a = one_pixel(0, 0, 0);
  apply_adjustment(lv, a, false, 2.2f, false, 0);
  EXPECT_NEAR(a.pixels[0], 0.25f, 1e-6f);
  EXPECT_NEAR(a.pixels[1], 0.5f, 1e-6f);

  doc::Curves cv;
  cv.master = {{0, 0.5f}, {1, 1}};
  cv.per_channel[0] = {{0, 0}, {1, 0.5f}};
  RgbaBuffer b = one_pixel(0, 0, 0);
  apply_adjustment(cv, b, false, 2.2f, false, 0);
  EXPECT_NEAR(b.pixels[0], 0.5f, 1e-6f);
  EXPECT_NEAR(b.pixels[1], 0.5f, 1e-6f);
}

TEST(LevelsAndCurves, QuantisedLevelsWriteGridValuesIn8And16BitDocuments) {
  doc::Levels lv;
  lv.master.in_black = 0.1f;
  lv.master.in_white = 0.85f;
  const float x = 2048.0f / 4095.0f;  // an exact table entry: no interpolation between grid values
  for (float q : {255.0f, 32768.0f}) {
    RgbaBuffer buf = one_pixel(x, x, x);
    apply_adjustment(lv, buf, false, 2.2f, true, q);
    const float steps = buf.pixels[0] * q;
    EXPECT_NEAR(steps, std::round(steps), 1e-3f * q / 255.0f) << q;
    EXPECT_EQ(buf.pixels[3], 1.0f);
  }
  // Without the grid the same input gives 136.04/255.
  RgbaBuffer unq = one_pixel(x, x, x);
  apply_adjustment(lv, unq, false, 2.2f, false, 0);
  EXPECT_NEAR(unq.pixels[0] * 255, 136.04f, 0.01f);
}

TEST(LevelsAndCurves, IdentityAdjustmentsOnlyClampInRgb) {
  for (const doc::Adjustment& adj : {doc::Adjustment{doc::Levels{}}, doc::Adjustment{doc::Curves{}}}) {
    RgbaBuffer buf = one_pixel(-0.5f, 0.3f, 1.75f);
    apply_adjustment(adj, buf, false, 2.2f, false, 0);
    EXPECT_EQ(buf.pixels[0], 0.0f);
    EXPECT_NEAR(buf.pixels[1], 0.3f, 1e-6f);
    EXPECT_EQ(buf.pixels[2], 1.0f);
  }
}

TEST(LevelsAndCurves, IdentityInCmykAndLabMovesPixelsOnlyByRounding) {
  // Saturated colours convert poorly to CMYK; only the difference of two conversions is added back.
  const std::vector<std::array<float, 3>> colours{
      {1, 0, 0}, {0, 0, 1}, {0.2f, 0.7f, 0.4f}, {0.5f, 0.5f, 0.5f}};
  for (doc::ChannelSpace space : {doc::ChannelSpace::Cmyk, doc::ChannelSpace::Lab}) {
    doc::Levels lv;
    lv.space = space;
    doc::Curves cv;
    cv.space = space;
    for (const doc::Adjustment& adj : {doc::Adjustment{lv}, doc::Adjustment{cv}}) {
      for (const auto& c : colours) {
        RgbaBuffer buf = one_pixel(c[0], c[1], c[2]);
        apply_adjustment(adj, buf, false, 2.2f, false, 0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(buf.pixels[k], c[k], 1e-4f) << int(space) << " " << k;
      }
    }
  }
}

TEST(LevelsAndCurves, SpaceDecidesWhatMasterAndBlackDo) {
  // In Lab the master is ignored; black acts only in CMYK.
  doc::Curves lab;
  lab.space = doc::ChannelSpace::Lab;
  lab.master = {{0, 0}, {1, 0.2f}};
  RgbaBuffer a = one_pixel(0.6f, 0.4f, 0.3f);
  apply_adjustment(lab, a, false, 2.2f, false, 0);
  EXPECT_NEAR(a.pixels[0], 0.6f, 1e-4f);

  doc::Curves rgb;
  rgb.black = {{0, 1}, {1, 0}};
  RgbaBuffer b = one_pixel(0.6f, 0.4f, 0.3f);
  apply_adjustment(rgb, b, false, 2.2f, false, 0);
  EXPECT_NEAR(b.pixels[0], 0.6f, 1e-6f);

  color::ForceColorFormulas formulas;
  doc::Curves cmyk = rgb;
  cmyk.space = doc::ChannelSpace::Cmyk;
  cmyk.black = {{0, 0}, {1, 0}};  // full black ink everywhere
  RgbaBuffer c = one_pixel(0.6f, 0.4f, 0.3f);
  apply_adjustment(cmyk, c, false, 2.2f, false, 0);
  EXPECT_LT(c.pixels[0], 0.05f);
}

TEST(LevelsAndCurves, LargeBuffersGiveTheSameBytesAsSmallOnes) {
  // Big buffers are split over the pool; every task must carry the caller's colour state.
  color::ForceColorFormulas formulas;
  doc::Curves cv;
  cv.space = doc::ChannelSpace::Cmyk;
  cv.per_channel[1] = {{0, 0.1f}, {0.5f, 0.7f}, {1, 1}};
  const geom::Rect rect{0, 0, 1024, 300};  // above the size that runs inline
  RgbaBuffer big(rect);
  for (size_t i = 0; i < big.pixel_count(); ++i) {
    float* p = big.px(i);
    p[0] = static_cast<float>(i % 251) / 250.0f;
    p[1] = static_cast<float>(i % 97) / 96.0f;
    p[2] = static_cast<float>(i % 13) / 12.0f;
    p[3] = 1.0f;
  }
  RgbaBuffer rows = big;
  apply_adjustment(cv, big, false, 2.2f, false, 0);
  for (int y = 0; y < 300; ++y) {
    RgbaBuffer row(geom::Rect{0, y, 1024, y + 1});
    std::copy_n(rows.pixels.begin() + y * 1024 * 4, 1024 * 4, row.pixels.begin());
    apply_adjustment(cv, row, false, 2.2f, false, 0);
    ASSERT_TRUE(std::equal(row.pixels.begin(), row.pixels.end(), big.pixels.begin() + y * 1024 * 4)) << y;
  }
}

}  // namespace
}  // namespace qv::compose::levels_curves_test
