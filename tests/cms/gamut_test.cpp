/*
 * Checks the gamut test, which measures how far a colour moves in Lab after a round trip through a
 * destination profile, and the display lookup table sampled from a transform. build_gamut_check
 * prepares two pipelines and, for sources of up to four channels tried here, a table of their
 * differences. gamut_delta_e then answers for one colour and mark_out_of_gamut_pixels for an RGBA
 * buffer, and the two must agree. The display tests compare table cells with eval_pipeline run
 * directly on the same colour. Profiles come from the built-in set, and tests that need a changed
 * one edit a copy.
 */
#include "cms/gamut.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "base/fault.hpp"
#include "cms/builtin.hpp"
#include "cms/write.hpp"

namespace qv::cms::gamut_test {
namespace {

const Profile& builtin(BuiltinProfile id) {
  return *build_builtin_profile(id);
}

TEST(GamutCheck, SameRgbProfileStaysInGamutEverywhere) {
  auto check = build_gamut_check(builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::Srgb), 2.0);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->threshold, 2.0);
  ASSERT_TRUE(check->delta_e_table);
  EXPECT_EQ(check->table_inputs, 3u);
  // The three-channel table has 33 nodes per axis.
  EXPECT_EQ(check->delta_e_table->samples.size(), 33u * 33 * 33);
  for (float v : check->delta_e_table->samples) ASSERT_LT(v, 0.001f);
}

TEST(GamutCheck, PressProfileFlagsSaturatedRgb) {
  auto check = build_gamut_check(builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::CoatedCmyk), 2.0);
  ASSERT_TRUE(check);
  // Blue sits on a corner node of the table, so its lookup returns a stored value with no
  // blending. That is what allows the close comparison with the pipelines below.
  const float blue[3] = {0, 0, 1}, skin[3] = {0.8f, 0.6f, 0.5f};
  EXPECT_GT(gamut_delta_e(*check, blue), 10.0);
  EXPECT_LT(gamut_delta_e(*check, skin), 2.0);
  // On a node the table answers what the two pipelines give.
  float a[16], b[16];
  eval_pipeline(check->to_lab, blue, a);
  eval_pipeline(check->round_trip, blue, b);
  // The pipelines return encoded Lab, so differences are scaled back by 100 for L and 255 for a
  // and b. Any fixed offset in the encoding of a and b cancels in the subtraction.
  const double direct =
      std::hypot(std::hypot((a[0] - b[0]) * 100.0f, (a[1] - b[1]) * 255.0f), (a[2] - b[2]) * 255.0f);
  EXPECT_NEAR(gamut_delta_e(*check, blue), direct, 1e-3);
  // Values outside 0..1 (and NaN) are clamped before the lookup.
  const float over[3] = {-1, NAN, 2};
  EXPECT_EQ(gamut_delta_e(*check, over), gamut_delta_e(*check, blue));
}

// The buffer count answers exactly what gamut_delta_e answers colour by colour, whatever the threshold
// (colours on nodes, on cell faces, out of range, NaN and transparent ones included), and marks the
// same pixels.
TEST(GamutCheck, BufferCountAgreesWithEveryColourAlone) {
  auto check = build_gamut_check(builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::CoatedCmyk), 4.0);
  ASSERT_TRUE(check);
  std::vector<float> rgba;
  uint32_t seed = 7;
  const auto next = [&] {
    // Unsigned overflow wraps by definition, so the sequence is the same on every run. The top 24
    // bits divided by 2^24 fit a float exactly and stay below 1.
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1 << 24);
  };
  for (int i = 0; i < 20000; ++i) {
    // Kind 0 snaps each channel to a multiple of 1/32, the table's node spacing. Kind 1 spans
    // about -0.1 to 1.1 to reach the clamping, and the rest are uniform in 0..1.
    const int kind = i % 4;
    for (int k = 0; k < 3; ++k)
      rgba.push_back(kind == 0 ? float(int(next() * 33)) / 32.0f : kind == 1 ? next() * 1.2f - 0.1f : next());
    rgba.push_back(i % 97 == 0 ? 0.0f : 1.0f);
  }
  rgba.insert(rgba.end(), {NAN, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
  // The passed threshold decides, not the 4.0 stored in the check. The extremes cover the case
  // where any nonzero difference counts and the case where nothing does.
  for (const double threshold : {0.0, 1.0, 4.0, 10.0, 40.0, 1e9}) {
    std::vector<uint8_t> marks(rgba.size() / 4, 0);
    const uint64_t counted = mark_out_of_gamut_pixels(*check, rgba, threshold, marks.data());
    uint64_t expected = 0;
    for (size_t i = 0; i < marks.size(); ++i) {
      const float* p = rgba.data() + i * 4;
      // The comparison is strict, so a colour exactly at the threshold is in gamut, and a pixel
      // with zero alpha is not counted whatever its colour.
      const bool out = p[3] > 0.0f && gamut_delta_e(*check, std::span<const float>(p, 3)) > threshold;
      expected += out;
      ASSERT_EQ(marks[i], out ? 255 : 0) << threshold << " at " << i;
    }
    EXPECT_EQ(counted, expected) << threshold;
    // The marks buffer is optional; without it the count must stay the same.
    EXPECT_EQ(mark_out_of_gamut_pixels(*check, rgba, threshold), expected) << threshold;
  }
}

TEST(GamutCheck, TableShapeFollowsTheSourceSpace) {
  auto gray =
      build_gamut_check(builtin(BuiltinProfile::GrayGamma22), builtin(BuiltinProfile::CoatedCmyk), 1.0);
  ASSERT_TRUE(gray);
  EXPECT_EQ(gray->table_inputs, 1u);
  EXPECT_EQ(gray->delta_e_table->samples.size(), 256u);
  auto cmyk = build_gamut_check(builtin(BuiltinProfile::CoatedCmyk), builtin(BuiltinProfile::Srgb), 1.0);
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(cmyk->table_inputs, 4u);
  // Four inputs use a coarser grid of 17 nodes per axis: 17^4 = 83521.
  EXPECT_EQ(cmyk->delta_e_table->samples.size(), 83521u);

  // A five-colour source has no table: every call runs both pipelines.
  Profile five = builtin(BuiltinProfile::CoatedCmyk);
  five.color_space = {IccColorSpace::Kind::Color, 5, 0};
  // Five axes of 2 points give 32 nodes with 3 outputs each. The colour space above was set to
  // five channels to match this table's inputs.
  LutPipeline a2b{{Stage::make_clut(new_clut({2, 2, 2, 2, 2}, 3, std::vector<float>(32 * 3, 0.5f)))},
                  5,
                  3,
                  LutPipeline::kLutAB};
  five.a2b = {a2b, std::nullopt, std::nullopt};
  auto check = build_gamut_check(five, builtin(BuiltinProfile::Srgb), 1.0);
  ASSERT_TRUE(check) << check.error().display();
  EXPECT_FALSE(check->delta_e_table);
  EXPECT_EQ(check->table_inputs, 0u);
  const float colour[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  EXPECT_GE(gamut_delta_e(*check, colour), 0.0);
}

TEST(GamutCheck, PipelineErrorsPassThrough) {
  Profile no_b2a = builtin(BuiltinProfile::CoatedCmyk);
  // The round trip has to convert Lab to CMYK, which needs these tags. The error from building
  // that pipeline must reach the caller unchanged.
  no_b2a.b2a = {};
  auto check = build_gamut_check(builtin(BuiltinProfile::Srgb), no_b2a, 1.0);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), IccError::unsupported("Cmyk profile without BToA tags"));
}

TEST(DisplayLut, SamplesThePipelineRedFastest) {
  const Transform identity = build_fast_path({{}, 3, 3}, {});
  const auto lut = build_display_lut(identity, 2);
  ASSERT_EQ(lut.entries.size(), 8u);
  EXPECT_EQ(lut.entries[7], (Rgba32f{1, 1, 1, 1}));
  // Entry index is (b * n + g) * n + r, so with n = 2 entry 1 is pure red and entry 2 pure green.
  EXPECT_EQ(lut.entries[1], (Rgba32f{1, 0, 0, 1}));
  EXPECT_EQ(lut.entries[2], (Rgba32f{0, 1, 0, 1}));
  const auto bytes = pack_display_lut(lut.entries);
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8)),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  // Packing clamps to 0..1 and rounds to the nearest byte: 0.5 * 255 = 127.5 becomes 128. NaN
  // becomes 0.
  EXPECT_EQ(pack_display_lut(std::vector<Rgba32f>{Rgba32f{0.5f, -0.2f, 1.3f, NAN}}),
            (std::vector<uint8_t>{128, 0, 255, 0}));

  // Three to one: the single output fills red, green and blue.
  const Transform luma = build_fast_path({{Stage::make_matrix(1, 3, {0.25, 0.5, 0.25}, {0})}, 3, 1}, {});
  const auto grey = build_display_lut(luma, 3);
  ASSERT_EQ(grey.entries.size(), 27u);
  for (const auto& e : grey.entries) {
    EXPECT_EQ(e[0], e[1]);
    EXPECT_EQ(e[1], e[2]);
    EXPECT_EQ(e[3], 1.0f);
  }
  // This index is blue 2, green 1, red 0 on a 3-point axis, so the colour is (0, 0.5, 1) and the
  // expected value is 0.5.
  EXPECT_FLOAT_EQ(grey.entries[(2 * 3 + 1) * 3 + 0][0], 0.25f * 0 + 0.5f * 0.5f + 0.25f * 1);

  // A real transform is sampled through its exact pipeline, not the fast path.
  auto p3 = create_transform(builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::DisplayP3),
                             TransformOptions::from_word(0x10101));
  ASSERT_TRUE(p3);
  const auto lut3 = build_display_lut(**p3, 17);
  float exact[3];
  const float in[3] = {3 / 16.0f, 5 / 16.0f, 15 / 16.0f};
  eval_pipeline((*p3)->pipeline, in, exact);
  // The cell for red 3, green 5, blue 15 of 16 matches the input above. Exact equality holds only
  // if the table evaluates that same pipeline.
  const auto& e = lut3.entries[(15 * 17 + 5) * 17 + 3];
  for (int j = 0; j < 3; ++j) EXPECT_EQ(e[j], exact[j]);
}

TEST(DisplayLut, EveryCellIsItsPipelineBitForBit) {
  // Leading curves are formed once per axis value; every cell must still be the whole pipeline on
  // its own colour: a curves-first conversion, a soft proof through CMYK and back, and a matrix
  // with no curves in front.
  auto p3 = create_transform(builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::DisplayP3),
                             TransformOptions::from_word(0x10101));
  ASSERT_TRUE(p3);
  auto proof = create_proof_transform(builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::CoatedCmyk),
                                      builtin(BuiltinProfile::Srgb), RenderingIntent::Perceptual, true, false);
  ASSERT_TRUE(proof) << proof.error().display();
  const Transform matrix = build_fast_path({{Stage::make_matrix(3, 3, {0.5, 0.2, 0.3, 0.1, 0.8, 0.1, 0, 0.3, 0.7},
                                                                {0.01, 0, -0.02})},
                                            3, 3},
                                           {});
  // Guards the test's coverage: the first transform must really have leading per-channel stages to
  // share, and the bare matrix must have none.
  ASSERT_GT(leading_channel_stages((*p3)->pipeline), 0u);
  EXPECT_EQ(leading_channel_stages(matrix.pipeline), 0u);
  for (const Transform* t : {&**p3, &**proof, &matrix}) {
    const uint64_t n = 9;
    const auto lut = build_display_lut(*t, n);
    for (uint64_t b = 0; b < n; ++b)
      for (uint64_t g = 0; g < n; ++g)
        for (uint64_t r = 0; r < n; ++r) {
          // With n = 9 the divisor is 8, so each coordinate is an exact float and the bitwise
          // comparison is not upset by rounding of the inputs.
          const float in[3] = {float(r) / float(n - 1), float(g) / float(n - 1), float(b) / float(n - 1)};
          float exact[3];
          eval_pipeline(t->pipeline, in, exact);
          const Rgba32f& e = lut.entries[(b * n + g) * n + r];
          for (int j = 0; j < 3; ++j) ASSERT_EQ(e[size_t(j)], exact[j]) << r << "," << g << "," << b;
        }
  }
}

// Each axis needs at least two points, and a four-channel source is rejected because the table has
// only red, green and blue axes.
TEST(DisplayLut, PreconditionsAreFaults) {
  const Transform identity = build_fast_path({{}, 3, 3}, {});
  EXPECT_THROW(build_display_lut(identity, 1), base::InternalFault);
  const Transform four = build_fast_path({{}, 4, 4}, {});
  EXPECT_THROW(build_display_lut(four, 2), base::InternalFault);
}

}  // namespace
}  // namespace qv::cms::gamut_test
