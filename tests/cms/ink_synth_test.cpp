#include <gtest/gtest.h>

#include <cmath>

#include "cms/builtin.hpp"
#include "cms/ink.hpp"
#include "cms/synth.hpp"
#include "cms/write.hpp"

namespace qv::cms::ink_synth_test {
namespace {

const CmykInkModel& model() {
  static const CmykInkModel m = new_cmyk_ink_model({0.14, 0.14, 0.14, 0.17});
  return m;
}

TEST(InkModel, PaperBlackAndClamping) {
  const auto paper = ink_model_xyz(model(), 0, 0, 0, 0);
  EXPECT_NEAR(paper[0], 0.8448159327719462, 1e-12);
  EXPECT_NEAR(paper[2], 0.7456608434685145, 1e-12);
  const auto lab = ink_model_lab(model(), 0, 0, 0, 0);
  EXPECT_NEAR(lab[0], 100, 1e-9);
  EXPECT_NEAR(lab[1], 0, 1e-9);
  const auto black = ink_model_xyz(model(), 0, 0, 0, 1);
  EXPECT_NEAR(black[0], 0.0202415, 1e-7);
  EXPECT_NEAR(black[1], 0.0209931, 1e-7);
  EXPECT_NEAR(black[2], 0.0173172, 1e-7);
  EXPECT_EQ(ink_model_xyz(model(), -0.3, 1.4, 0.2, 0.5), ink_model_xyz(model(), 0, 1, 0.2, 0.5));
  // Solid overprints give that primary: C + Y.
  const auto cy = ink_model_xyz(model(), 1, 0, 1, 0);
  EXPECT_NEAR(cy[1], 0.18418651851244416, 1e-12);
}

TEST(InkModel, DotGainPeaksAtMidTone) {
  const auto no_gain = new_cmyk_ink_model({0, 0, 0, 0});
  const auto gained = ink_model_xyz(model(), 0.5, 0, 0, 0);
  const auto direct = ink_model_xyz(no_gain, 0.64, 0, 0, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(gained[i], direct[i], 1e-12);
}

TEST(SynthCmyk, InkLimit) {
  const Cmy v = limit_ink({1, 1, 1}, 2.0);
  EXPECT_DOUBLE_EQ(v.c, 2.0 / 3);
  EXPECT_DOUBLE_EQ(v.y, 2.0 / 3);
  const Cmy w = limit_ink({1.2, 0.9, -0.5}, 1.5);
  EXPECT_NEAR(w.c + w.m + w.y, 1.5, 1e-12);
  EXPECT_EQ(w.y, 0.0);
}

TEST(SynthCmyk, GreyComponentReplacement) {
  const SynthCmykSettings s;
  // A light neutral needs less than 0.2 of each ink: no black.
  const auto light = solve_cmyk_node(model(), s, {90, 0, 0}, std::nullopt);
  EXPECT_EQ(light.k, 0.0);
  EXPECT_LT(light.error, 0.01);
  // A mid grey has a grey component above 0.2: black replaces part of it and the colour still matches.
  const auto mid = solve_cmyk_node(model(), s, {50, 0, 0}, std::nullopt);
  EXPECT_GT(mid.k, 0.1);
  EXPECT_LT(mid.error, 0.01);
  // Black never exceeds the GCR amount and the inks stay within the limit.
  const auto dark = solve_cmyk_node(model(), s, {0, 0, 0}, std::nullopt);
  EXPECT_LE(dark.k, 0.95);
  EXPECT_LE(dark.c + dark.m + dark.y, 3.0 - dark.k + 1e-12);
}

TEST(SynthCmyk, BoundaryAndKnownNodes) {
  const SynthCmykSettings s;
  const auto boundary = measure_gamut_boundary(model(), s);
  EXPECT_NEAR(boundary.smallest_l, 6.0856, 5e-5);
  ASSERT_EQ(boundary.chroma.size(), 41u * 72u);

  // Node (L 10, a 10, b 0) of the 21-point grid: L 50.2, a 0, b -128.
  const uint64_t row = 10 * 21 + 10;
  const auto colorimetric = solve_b2a_row(model(), s, nullptr, row);
  const auto perceptual = solve_b2a_row(model(), s, &boundary, row);
  const uint16_t want_c[4] = {65535, 25118, 0, 0}, want_p[4] = {43692, 22965, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(encode_u16_sample(colorimetric[i]), want_c[i]) << i;
    EXPECT_EQ(encode_u16_sample(perceptual[i]), want_p[i]) << i;
  }
  for (size_t n = 0; n < perceptual.size(); n += 4)
    EXPECT_LE(perceptual[n] + perceptual[n + 1] + perceptual[n + 2], 3.0f - perceptual[n + 3] + 1e-6f);
}

TEST(SynthCmyk, TablesDoNotDependOnThreadCount) {
  // Rows of the parallel build equal the same rows solved alone on this thread: no state crosses rows.
  const auto p = build_builtin_profile(BuiltinProfile::CoatedCmyk);
  const auto& table = p->b2a[1]->stages[1].clut->samples;
  for (uint64_t row : {0, 220, 440}) {
    const auto alone = solve_b2a_row(model(), SynthCmykSettings{}, nullptr, row);
    const std::vector<float> parallel(table.begin() + row * 84, table.begin() + (row + 1) * 84);
    EXPECT_EQ(alone, parallel) << row;
  }
}

TEST(SynthCmyk, CoatedProfileLayout) {
  const auto p = build_builtin_profile(BuiltinProfile::CoatedCmyk);
  const auto& bytes = *p->icc_bytes;
  auto be32 = [&](size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           bytes[at + 3];
  };
  ASSERT_EQ(be32(128), 9u);
  struct Entry {
    uint32_t offset, size;
  };
  std::vector<Entry> e;
  for (uint32_t k = 0; k < 9; ++k) e.push_back({be32(132 + 12 * k + 4), be32(132 + 12 * k + 8)});
  // desc, cprt, wtpt, A2B0-2 (one block), B2A0, B2A1, B2A2 (B2A0 and B2A2 share).
  EXPECT_EQ(e[0].offset, 240u);
  EXPECT_EQ(e[2].size, 20u);
  EXPECT_EQ(e[3].size, 87926u);
  EXPECT_EQ(e[3].offset, e[4].offset);
  EXPECT_EQ(e[3].offset, e[5].offset);
  EXPECT_EQ(e[6].size, 74168u);
  EXPECT_EQ(e[6].offset, e[8].offset);
  EXPECT_EQ(e[7].offset, e[6].offset + 74168u);
  EXPECT_EQ(be32(0), bytes.size());
  EXPECT_EQ(bytes.size(), e[7].offset + 74168u);

  // The paper-white node and the 10 % black node, as the lut16 tag stores them.
  const auto& clut = *p->a2b[0]->stages[1].clut;
  const auto node = [&](size_t index, int ch) { return encode_u16_sample(clut.samples[index * 3 + ch]); };
  EXPECT_EQ(node(0, 0), 65280);
  EXPECT_EQ(node(0, 1), 32768);
  EXPECT_EQ(node(0, 2), 32768);
  EXPECT_EQ(node(1, 0), 58235);
  EXPECT_EQ(node(1, 1), 32768);
  EXPECT_EQ(node(1, 2), 32782);
  EXPECT_EQ(p->white_point, (XyzValue{0.844818115234375, 0.876190185546875, 0.74566650390625}));

  // Both Lab-to-device tables keep every node within the ink limit.
  for (int table : {0, 1}) {
    const auto& s = p->b2a[table]->stages[1].clut->samples;
    for (size_t n = 0; n < s.size(); n += 4)
      ASSERT_LE(double(s[n]) + s[n + 1] + s[n + 2], 3.0 - s[n + 3] + 1e-6)
          << "table " << table << " node " << n / 4;
  }

  const auto reparsed = parse_icc_profile(bytes);
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(reparsed->description, "VESKA Coated CMYK (synthetic, 300% TAC, medium GCR)");
  // Everything but the 16-bit quantisation of the tables survives the round trip.
  const auto& written = *p->b2a[1]->stages[1].clut;
  const auto& read = *reparsed->b2a[1]->stages[1].clut;
  ASSERT_EQ(read.samples.size(), written.samples.size());
  for (size_t i = 0; i < read.samples.size(); ++i)
    ASSERT_EQ(encode_u16_sample(read.samples[i]), encode_u16_sample(written.samples[i])) << i;
}

}  // namespace
}  // namespace qv::cms::ink_synth_test
