#include "cms/transform.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "cms/builtin.hpp"
#include "cms/convert.hpp"

namespace qv::cms::transform_test {
namespace {

using K = Stage::Kind;

const Profile& builtin(BuiltinProfile id) {
  return *build_builtin_profile(id);
}

TransformRef make(BuiltinProfile a, BuiltinProfile b, uint32_t word = 0x10101) {
  auto t = create_transform(builtin(a), builtin(b), TransformOptions::from_word(word));
  EXPECT_TRUE(t) << t.error().display();
  return *t;
}

// A table stage of `inputs` inputs and `outputs` outputs with 2 points per axis holding node sums.
Stage sum_clut(uint64_t inputs, uint64_t outputs) {
  std::vector<uint64_t> grid(inputs, 2);
  std::vector<float> samples;
  for (uint64_t node = 0; node < (uint64_t{1} << inputs); ++node)
    for (uint64_t j = 0; j < outputs; ++j) samples.push_back(float(std::popcount(node)) / float(inputs));
  return Stage::make_clut(new_clut(grid, outputs, samples));
}

TEST(TransformOptions, PackedWord) {
  const auto o = TransformOptions::from_word(0x10101);
  EXPECT_TRUE(o.black_point_compensation);
  EXPECT_TRUE(o.precise_float);
  EXPECT_EQ(o.intent, RenderingIntent::RelativeColorimetric);
  EXPECT_EQ(o.word(), 0x10101u);
  EXPECT_EQ(TransformOptions::from_word(0x30100).intent, RenderingIntent::AbsoluteColorimetric);
  EXPECT_FALSE(TransformOptions::from_word(0x30100).black_point_compensation);
}

TEST(Transform, MatrixShaperBetweenRgbProfiles) {
  const auto t = make(BuiltinProfile::Srgb, BuiltinProfile::DisplayP3);
  const auto* sm = std::get_if<ShaperMatrix>(&t->fast_path);
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(sm->byte_tables.size(), 3u * 256);
  ASSERT_EQ(sm->fine_tables.size(), 3u);
  EXPECT_EQ(sm->fine_tables[0].size(), 4097u);
  ASSERT_TRUE(sm->matrix);
  EXPECT_EQ(sm->rows, 3u);
  ASSERT_TRUE(t->output_tables);
  EXPECT_EQ(t->output_tables->size(), 3u);
  EXPECT_EQ((*t->output_tables)[0].size(), 4096u);
  EXPECT_TRUE(t->byte_index_tables.empty());
  // The pipeline keeps its output curves.
  EXPECT_EQ(t->pipeline.stages.back().kind, K::InverseCurves);
  EXPECT_EQ(t->inputs, 3u);
  EXPECT_EQ(t->outputs, 3u);
}

TEST(Transform, FastPathChoice) {
  const auto gamma = ToneCurve::gamma(2.0);
  struct Case {
    const char* name;
    Pipeline pipeline;
    int variant;  // 0 ShaperMatrix, 1 Clut, 2 FullPipeline
    uint64_t nodes;
    size_t byte_tables;
    bool output_tables;
  };
  const Case cases[] = {
      {"nothing left", {{Stage::make(K::DecodeLab), Stage::make(K::EncodeLab)}, 3, 3}, 0, 0, 0, false},
      {"curves only", {{Stage::make_curves({gamma, gamma, gamma})}, 3, 3}, 0, 0, 0, false},
      {"gray table", {{sum_clut(1, 1)}, 1, 1}, 1, 4096, 0, false},
      {"two inputs", {{sum_clut(2, 3)}, 2, 3}, 1, 33 * 33, 2, false},
      {"cmyk table", {{sum_clut(4, 3)}, 4, 3}, 1, 17 * 17 * 17 * 17, 4, false},
      {"five inputs", {{sum_clut(5, 3)}, 5, 3}, 2, 0, 0, false},
      {"no table",
       {{Stage::make(K::LabToXyz), Stage::make(K::XyzToLab), Stage::make(K::Clamp)}, 3, 3},
       2,
       0,
       0,
       false},
      {"clamp then output curves",
       {{sum_clut(3, 3), Stage::make(K::Clamp), Stage::make_inverse_curves({gamma, gamma, gamma})}, 3, 3},
       1,
       33 * 33 * 33,
       3,
       true},
  };
  for (const auto& c : cases) {
    const size_t stages_before = c.pipeline.stages.size();
    const Transform t = build_fast_path(c.pipeline, TransformOptions::from_word(0x10101));
    EXPECT_EQ(int(t.fast_path.index()), c.variant) << c.name;
    EXPECT_EQ(t.byte_index_tables.size(), c.byte_tables) << c.name;
    EXPECT_EQ(t.output_tables.has_value(), c.output_tables) << c.name;
    if (const auto* clut = std::get_if<ClutTable>(&t.fast_path)) {
      EXPECT_EQ(clut->samples.size() / clut->outputs, c.nodes) << c.name;
    }
    if (c.output_tables) {
      EXPECT_EQ(t.pipeline.stages.size(), stages_before) << c.name;
    }
  }
  // The identity passes every value unchanged, out-of-range ones too.
  const Transform id = build_fast_path({{}, 3, 3}, {});
  float out[3];
  const float in[3] = {-0.5f, 0.25f, 1.5f};
  transform_pixel(id, in, out);
  EXPECT_EQ((std::vector<float>(out, out + 3)), (std::vector<float>(in, in + 3)));
}

TEST(Transform, ByteIndexTablesEndInTheLastCellWithFullWeight) {
  const Transform t = build_fast_path({{sum_clut(3, 3), Stage::make(K::Clamp)}, 3, 3}, {});
  const auto& clut = std::get<ClutTable>(t.fast_path);
  const auto& last = t.byte_index_tables[0][255];
  EXPECT_EQ(last.offset, 31 * clut.strides[0]);
  EXPECT_EQ(last.weight, 1.0f);
  EXPECT_EQ(t.byte_index_tables[2][0].offset, 0u);
  EXPECT_EQ(t.byte_index_tables[2][0].weight, 0.0f);
}

TEST(Transform, WhiteNodeHoldsTheDestinationWhiteExceptForAbsoluteIntent) {
  const auto rel = make(BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk, 0x10101);
  const auto abs = make(BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk, 0x30101);
  const auto& rc = std::get<ClutTable>(rel->fast_path);
  const auto& ac = std::get<ClutTable>(abs->fast_path);
  EXPECT_FALSE(rel->output_tables);
  const size_t white = 32 * (rc.strides[0] + rc.strides[1] + rc.strides[2]);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(rc.samples[white + j], 0.0f) << j;
  float sum = 0;
  for (int j = 0; j < 4; ++j) sum += ac.samples[white + j];
  EXPECT_GT(sum, 0.0f) << "absolute intent keeps the resampled paper-relative value";
  uint8_t px[3] = {255, 255, 255}, cmyk[4] = {9, 9, 9, 9};
  convert_u8(*rel, px, 3, cmyk, 4, false);
  EXPECT_EQ((std::vector<uint8_t>(cmyk, cmyk + 4)), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(Transform, LabSourceWhiteNode) {
  // With a Lab source the white sits at node (32, 16, 16) of the 33-point grid.
  const auto t = make(BuiltinProfile::LabD50, BuiltinProfile::CoatedCmyk);
  const auto* clut = std::get_if<ClutTable>(&t->fast_path);
  ASSERT_NE(clut, nullptr);
  const size_t node = 32 * clut->strides[0] + 16 * clut->strides[1] + 16 * clut->strides[2];
  for (int j = 0; j < 4; ++j) EXPECT_EQ(clut->samples[node + j], 0.0f);
}

TEST(Transform, ProofTransformIsAlwaysPrecise) {
  auto t = create_proof_transform(builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::CoatedCmyk),
                                  builtin(BuiltinProfile::Srgb), RenderingIntent::Perceptual, false, false);
  ASSERT_TRUE(t);
  EXPECT_TRUE((*t)->options.precise_float);
  EXPECT_EQ((*t)->options.intent, RenderingIntent::Perceptual);
  // Pure RGB primaries lie outside the press gamut, so the proof moves them; white stays white.
  float out[3];
  const float red[3] = {1, 0, 0}, white[3] = {1, 1, 1};
  transform_pixel(**t, red, out);
  EXPECT_LT(out[0], 0.98f);
  transform_pixel(**t, white, out);
  for (float v : out) EXPECT_NEAR(v, 1.0f, 0.01f);
  // Paper simulation: the proof's paper is darker than the display's white.
  auto paper =
      create_proof_transform(builtin(BuiltinProfile::Srgb), builtin(BuiltinProfile::CoatedCmyk),
                             builtin(BuiltinProfile::Srgb), RenderingIntent::Perceptual, false, true);
  ASSERT_TRUE(paper);
  transform_pixel(**paper, white, out);
  EXPECT_LT(out[0] + out[1] + out[2], 2.99f);
}

TEST(Transform, DeviceWhite) {
  EXPECT_EQ(device_white({IccColorSpace::Kind::Lab}), (std::vector<float>{1.0f, 0.5f, 0.5f}));
  EXPECT_EQ(device_white({IccColorSpace::Kind::Cmyk}), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(device_white({IccColorSpace::Kind::Gray}), (std::vector<float>{1}));
  EXPECT_FALSE(device_white({IccColorSpace::Kind::Xyz}));
}

TEST(Transform, CreationErrorsPassThrough) {
  Profile link = builtin(BuiltinProfile::Srgb);
  link.device_class = {ProfileClass::Kind::DeviceLink, 0};
  auto t = create_transform(link, builtin(BuiltinProfile::Srgb), TransformOptions::from_word(0x10101));
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(),
            IccError::unsupported("DeviceLink profiles cannot be used as a source or destination"));
}

}  // namespace
}  // namespace qv::cms::transform_test

namespace qv::cms::transform_test {
namespace {

TEST(Transform, ProfileTableWithASinglePointAxisStaysInsideItsSamples) {
  // A hostile RGB input profile: its A2B0 table has one grid point on the green axis. Every corner sum
  // of the resampling, the 8-bit kernels and the float path must stay inside the 2 x 1 x 2 samples
  // (the sanitizer build checks the reads).
  Profile p;
  p.device_class = {ProfileClass::Kind::Input};
  p.color_space = {IccColorSpace::Kind::Rgb};
  p.pcs_is_lab = true;
  p.description = "one-point axis";
  std::vector<float> nodes{0.2f, 0.5f, 0.5f, 0.4f, 0.5f, 0.5f, 0.6f, 0.5f, 0.5f, 0.9f, 0.5f, 0.5f};
  p.a2b[0] = LutPipeline{{Stage::make_clut(new_clut({2, 1, 2}, 3, nodes))}, 3, 3, LutPipeline::kLutAB};
  auto t =
      create_transform(p, *build_builtin_profile(BuiltinProfile::Srgb), TransformOptions::from_word(0x10101));
  ASSERT_TRUE(t) << t.error().display();
  ASSERT_TRUE(std::holds_alternative<ClutTable>((*t)->fast_path));
  std::vector<uint8_t> src(256 * 3), dst(256 * 3);
  for (int v = 0; v < 256; ++v) src[v * 3] = src[v * 3 + 1] = src[v * 3 + 2] = uint8_t(v);
  convert_u8(**t, src, 3, dst, 3, false);
  // Green has no say; brighter red and blue give a lighter grey.
  EXPECT_LT(dst[0], dst[255 * 3]);
  std::vector<float> fsrc(src.begin(), src.end()), fdst(fsrc.size());
  for (auto& v : fsrc) v /= 255.0f;
  convert_f32(**t, fsrc, 3, fdst, 3, false);
  EXPECT_LT(fdst[0], fdst[255 * 3]);
}

}  // namespace
}  // namespace qv::cms::transform_test

#include "icc_fixture.hpp"

namespace qv::cms::transform_test {
namespace {

// An RGB matrix/TRC profile (sRGB-like primaries) whose three TRCs are the parametric type 0 curve with
// the raw s15Fixed16 exponent `raw_gamma`.
std::vector<uint8_t> extreme_gamma_profile(uint32_t raw_gamma) {
  using testing::put_u32;
  std::vector<uint8_t> para = testing::chars("para");
  put_u32(para, 0);
  put_u32(para, 0);  // function type 0, reserved
  put_u32(para, raw_gamma);
  testing::IccFixture f;
  f.tag("wtpt", testing::xyz_tag(0.9642, 1.0, 0.8249))
      .tag("rXYZ", testing::xyz_tag(0.4361, 0.2225, 0.0139))
      .tag("gXYZ", testing::xyz_tag(0.3851, 0.7169, 0.0971))
      .tag("bXYZ", testing::xyz_tag(0.1431, 0.0606, 0.7141))
      .tag("rTRC", para)
      .tag("gTRC", para)
      .tag("bTRC", para);
  return f.bytes();
}

TEST(Transform, FloatOutputsStayFiniteWithExtremeLegalGammas) {
  // The s15Fixed16 extremes: -32768 and 32767.99998. Raised to such powers, values of 0..1 overflow to
  // infinity, and infinities meet in the matrix as NaN; float conversions must still give finite values.
  const std::vector<float> src{0.0f, 0.0f, 0.0f, 1e-6f, 0.25f, 0.5f, 0.5f, 0.75f, 1.0f,
                               1.0f, 1.0f, 1.0f, 0.2f,  0.0f,  1.0f};
  for (const uint32_t raw : {0x80000000u, 0x7FFFFFFFu}) {
    const auto bytes = extreme_gamma_profile(raw);
    const auto extreme = parse_icc_profile(bytes);
    ASSERT_TRUE(extreme) << extreme.error().display();
    const Profile& srgb = builtin(BuiltinProfile::Srgb);
    for (const bool extreme_is_source : {true, false}) {
      for (const uint32_t word : {0x10101u, 0x10001u, 0x00101u}) {
        const auto t = extreme_is_source ? create_transform(*extreme, srgb, TransformOptions::from_word(word))
                                         : create_transform(srgb, *extreme, TransformOptions::from_word(word));
        ASSERT_TRUE(t) << t.error().display();
        std::vector<float> dst(src.size(), -1.0f);
        convert_f32(**t, src, 3, dst, 3, false);
        for (size_t i = 0; i < dst.size(); ++i)
          EXPECT_TRUE(std::isfinite(dst[i])) << "raw gamma " << raw << (extreme_is_source ? " from" : " to")
                                             << " word " << word << " sample " << i << ": " << dst[i];
        std::vector<float> in_place = src;
        convert_f32_in_place(**t, in_place, 3);
        for (const float v : in_place) EXPECT_TRUE(std::isfinite(v));
        float one[3];
        transform_pixel(**t, std::span<const float>(src.data() + 3, 3), one);
        for (const float v : one) EXPECT_TRUE(std::isfinite(v));
      }
    }
  }
}

}  // namespace
}  // namespace qv::cms::transform_test

namespace qv::cms::transform_test {
namespace {

// A Color(n) output profile whose A2B0 is one n-input table (2 points per axis) onto Lab.
Profile many_ink_profile(uint8_t inks) {
  Profile p;
  p.device_class = {ProfileClass::Kind::Output};
  p.color_space = {IccColorSpace::Kind::Color, inks, 0};
  p.pcs_is_lab = true;
  p.a2b[0] = LutPipeline{{sum_clut(inks, 3)}, inks, 3, LutPipeline::kLutAB};
  return p;
}

TEST(Transform, LookupTablesTooCostlyToConvertThroughAreRefusedUpFront) {
  // Without resampling every pixel interpolates over 2^inputs corners: 256 for eight inks is affordable,
  // 512 and up is refused before any pixel is converted (fifteen inks took 1.5 ms a pixel).
  const Profile& srgb = builtin(BuiltinProfile::Srgb);
  const auto eight = create_transform(many_ink_profile(8), srgb, TransformOptions::from_word(0x10101));
  ASSERT_TRUE(eight) << eight.error().display();
  EXPECT_TRUE(std::holds_alternative<FullPipeline>((*eight)->fast_path));
  // The table's Lab lightness counts the inks, so all inks convert lighter than none.
  std::vector<uint8_t> px(16, 0), rgb(6);
  std::fill_n(px.begin() + 8, 8, 255);
  convert_u8(**eight, px, 8, rgb, 3, false);
  EXPECT_GT(rgb[3], rgb[0]);

  for (const uint8_t inks : {9, 15}) {
    const auto refused = create_transform(many_ink_profile(inks), srgb, TransformOptions::from_word(0x10101));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "unsupported ICC feature: lookup table with " + std::to_string(inks) +
                                             " inputs (at most 8 are supported)");
    const auto proof = create_proof_transform(many_ink_profile(inks), srgb, srgb,
                                              RenderingIntent::RelativeColorimetric, false, false);
    ASSERT_FALSE(proof);
    EXPECT_EQ(proof.error(), refused.error());
  }
}

}  // namespace
}  // namespace qv::cms::transform_test

#include <filesystem>
#include <fstream>
#include <iterator>

namespace qv::cms::transform_test {
namespace {

// The ITU Lab profile of Debian's icc-profiles-free: Lab data on the ranges L 0..100, a -85..85,
// b -75..125 (legacy 16-bit L), so its white is about (0.996, 0.5, 0.375), not (1, 0.5, 0.5).
std::optional<Profile> itu_lab_profile() {
  const std::filesystem::path path = "/usr/share/color/icc/ITULab.icc";
  std::ifstream f(path, std::ios::binary);
  if (!f) return std::nullopt;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  auto p = parse_icc_profile(bytes);
  EXPECT_TRUE(p) << p.error().display();
  return p ? std::optional<Profile>(std::move(*p)) : std::nullopt;
}

TEST(Transform, LabWhiteComesFromTheProfilesOwnEncoding) {
  const auto itu = itu_lab_profile();
  if (!itu) GTEST_SKIP() << "icc-profiles-free is not installed";
  const Profile& srgb = builtin(BuiltinProfile::Srgb);
  for (const uint32_t word : {0x10101u, 0x10001u, 0x00000u}) {
    SCOPED_TRACE(word);
    const auto from_itu = create_transform(*itu, srgb, TransformOptions::from_word(word));
    const auto to_itu = create_transform(srgb, *itu, TransformOptions::from_word(word));
    ASSERT_TRUE(from_itu && to_itu);

    // 8 bits: the profile's white stays white, and the code (255, 128, 128), whose b is about +25 in
    // this encoding, stays a clearly yellowish colour instead of being forced to white.
    const uint8_t lab8[6] = {255, 128, 96, 255, 128, 128};
    uint8_t rgb8[6];
    convert_u8(**from_itu, lab8, 3, rgb8, 3, false);
    for (int c = 0; c < 3; ++c) EXPECT_GE(rgb8[c], 253) << c;
    EXPECT_GE(rgb8[3], 250);
    EXPECT_LT(int(rgb8[5]) + 25, int(rgb8[3])) << "yellow became white";

    // sRGB white lands on this profile's white: b near 0.375 (code 96), not 0.5.
    const uint8_t white8[3] = {255, 255, 255};
    uint8_t out8[3];
    convert_u8(**to_itu, white8, 3, out8, 3, false);
    EXPECT_NEAR(out8[0], 254, 1);
    EXPECT_NEAR(out8[1], 127, 1);
    EXPECT_NEAR(out8[2], 95, 1);

    // 16 bits alike.
    std::vector<uint8_t> white16(6, 0xFF), out16(6);
    convert_tiles(**to_itu, SampleType::U16, {{white16, out16}}, 3, 3, false);
    uint16_t lab16[3];
    std::memcpy(lab16, out16.data(), sizeof lab16);
    EXPECT_NEAR(lab16[2], 0.375 * 65535, 200);
    EXPECT_NEAR(lab16[1], 0.5 * 65535, 200);
    uint16_t yellow16[3] = {65535, 32768, 32768};
    std::vector<uint8_t> in16(6), rgb16(6);
    std::memcpy(in16.data(), yellow16, sizeof yellow16);
    convert_tiles(**from_itu, SampleType::U16, {{in16, rgb16}}, 3, 3, false);
    uint16_t rgb[3];
    std::memcpy(rgb, rgb16.data(), sizeof rgb);
    EXPECT_LT(int(rgb[2]) + 6000, int(rgb[0])) << "yellow became white";
  }
}

}  // namespace
}  // namespace qv::cms::transform_test
