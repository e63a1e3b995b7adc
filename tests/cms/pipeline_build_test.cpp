/*
 * Checks how two profiles are joined into one list of stages, from source device values through
 * the connection space to destination device values. The tests look at the kinds of the stages as
 * well as the numbers, since a wrong order can still give plausible colours. Many start from a
 * built-in profile, copy it and alter a field to force one branch: a missing tag, another white,
 * another connection space. The pipelines are evaluated as built, except where simplification
 * itself is under test.
 */
#include "cms/pipeline_build.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "cms/builtin.hpp"

namespace qv::cms::pipeline_build_test {
namespace {

using K = Stage::Kind;
using S = IccColorSpace::Kind;

std::vector<K> kinds(const std::vector<Stage>& stages) {
  std::vector<K> out;
  for (const auto& s : stages) out.push_back(s.kind);
  return out;
}

// The output count is worked out from the stages, so a caller gives only the input count; in must
// hold that many values.
std::vector<float> run(const std::vector<Stage>& stages, uint64_t inputs, std::vector<float> in) {
  Pipeline p{stages, inputs, stage_list_outputs(stages, inputs)};
  std::vector<float> out(p.outputs);
  eval_pipeline(p, in, out);
  return out;
}

// Hands out a reference, so the builder has to keep the profile alive after the call. Tests that
// alter a profile take a copy first.
const Profile& srgb() {
  return *build_builtin_profile(BuiltinProfile::Srgb);
}
const Profile& cmyk() {
  return *build_builtin_profile(BuiltinProfile::CoatedCmyk);
}

// One gamma curve serves all three channels. Its purpose here is to be a second matrix/TRC profile
// that differs from srgb() in tone.
Profile rgb_gamma(double g) {
  return build_matrix_trc_profile("gamma", {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}}}, {0.9505, 1.0, 1.089},
                                  ToneCurve::gamma(g));
}

TEST(PipelineBuild, MatrixShaperToItselfKeepsBothMatricesUntilSimplified) {
  auto stages = build_transform_pipeline(srgb(), srgb(), RenderingIntent::RelativeColorimetric, false);
  ASSERT_TRUE(stages);
  // Source curves and colorant matrix lead to XYZ; the inverse destination matrix and inverse
  // curves lead back out.
  EXPECT_EQ(kinds(*stages), (std::vector<K>{K::Curves, K::Matrix, K::Matrix, K::InverseCurves}));
  Pipeline p{*stages, 3, 3};
  optimize_pipeline(p);
  // The two matrices multiply to nearly the identity, yet the product stays: the simplifier merges
  // them but does not then drop the result.
  EXPECT_EQ(kinds(p.stages), (std::vector<K>{K::Curves, K::Matrix, K::InverseCurves}));
  const auto out = run(p.stages, 3, {0.2f, 0.5f, 0.9f});
  EXPECT_NEAR(out[0], 0.2f, 1e-5);
  EXPECT_NEAR(out[2], 0.9f, 1e-5);
}

TEST(PipelineBuild, LookupCmykToMatrixRgbConnectsThroughXyz) {
  auto stages = build_transform_pipeline(cmyk(), srgb(), RenderingIntent::RelativeColorimetric, false);
  ASSERT_TRUE(stages);
  const auto k = kinds(*stages);
  // Guards the k.end() - 4 below and asks for at least one lookup stage ahead of the four
  // connecting ones.
  ASSERT_GE(k.size(), 5u);
  EXPECT_EQ((std::vector<K>(k.end() - 4, k.end())),
            (std::vector<K>{K::DecodeLabV2, K::LabToXyz, K::Matrix, K::InverseCurves}));
  // Paper white (no ink) lands near RGB white.
  const auto white = run(*stages, 4, {0, 0, 0, 0});
  for (float v : white) EXPECT_NEAR(v, 1.0f, 0.02f);
  auto back = build_transform_pipeline(srgb(), cmyk(), RenderingIntent::RelativeColorimetric, false);
  ASSERT_TRUE(back);
  // Stages 0 and 1 are the source curves and matrix, so the change from XYZ to encoded Lab starts
  // at index 2.
  EXPECT_EQ(kinds(*back)[2], K::XyzToLab);
  EXPECT_EQ(kinds(*back)[3], K::EncodeLabV2);
}

TEST(PipelineBuild, RefusedProfilesNameWhatIsMissing) {
  Profile abstract_rgb = srgb();
  abstract_rgb.device_class = {ProfileClass::Kind::Abstract, 0};
  Profile no_matrix = srgb();
  no_matrix.colorant_matrix.reset();
  Profile gray_no_trc = *build_builtin_profile(BuiltinProfile::SGray);
  gray_no_trc.gray_trc.reset();
  Profile cmyk_no_luts = cmyk();
  // Both arrays are emptied whole, so no table of another intent can stand in for the requested
  // one.
  cmyk_no_luts.a2b = {};
  cmyk_no_luts.b2a = {};
  Profile singular = srgb();
  // The second row is twice the first, so the determinant is 0. It is tested as a destination
  // because that side needs the inverse.
  singular.colorant_matrix = Matrix3{1, 2, 3, 2, 4, 6, 0, 0, 1};
  struct Case {
    const Profile* src;
    const Profile* dst;
    IccError error;
  };
  const Case cases[] = {
      {&abstract_rgb, &srgb(),
       IccError::unsupported("Abstract profiles cannot be used as a source or destination")},
      {&srgb(), &abstract_rgb,
       IccError::unsupported("Abstract profiles cannot be used as a source or destination")},
      {&no_matrix, &srgb(), IccError::unsupported("RGB profile without matrix/TRC or AToB tags")},
      {&srgb(), &no_matrix, IccError::unsupported("RGB profile without matrix/TRC or BToA tags")},
      {&gray_no_trc, &srgb(), IccError::unsupported("gray profile without kTRC")},
      {&cmyk_no_luts, &srgb(), IccError::unsupported("Cmyk profile without AToB tags")},
      {&srgb(), &cmyk_no_luts, IccError::unsupported("Cmyk profile without BToA tags")},
      {&srgb(), &singular, IccError::invalid("singular colorant matrix")},
  };
  for (const auto& c : cases) {
    // Each case has one bad end and one good one, so the error compared below can come only from
    // the altered profile. The same missing tags give different texts by side: AToB for a source,
    // BToA for a destination.
    auto r = build_transform_pipeline(*c.src, *c.dst, RenderingIntent::Perceptual, false);
    ASSERT_FALSE(r) << c.error.display();
    EXPECT_EQ(r.error(), c.error);
  }
  // An abstract Lab profile is a valid end.
  Profile abstract_lab = *build_builtin_profile(BuiltinProfile::LabD50);
  // Refusal depends on the colour space as well as the class: the same abstract class on an RGB
  // profile is an error above.
  abstract_lab.device_class = {ProfileClass::Kind::Abstract, 0};
  EXPECT_TRUE(build_transform_pipeline(abstract_lab, srgb(), RenderingIntent::Perceptual, false));
}

TEST(PipelineBuild, AbsoluteIntentScalesByWhitesWithD50ForV2DisplaysAndUnusableWhites) {
  Profile d65_v2 = srgb();
  d65_v2.version_major = 2;
  d65_v2.white_point = {0.9505, 1.0, 1.089};
  Profile paper = srgb();
  paper.device_class = {ProfileClass::Kind::Output, 0};
  paper.white_point = {0.9, 0.95, 0.75};
  const auto with = [](const Profile& a, const Profile& b) {
    auto r = build_transform_pipeline(a, b, RenderingIntent::AbsoluteColorimetric, false);
    EXPECT_TRUE(r);
    return *r;
  };
  // The v2 display counts as D50, so only the destination's white scales.
  const auto st = with(d65_v2, paper);
  // The white scaling sits at index 2, between the source matrix and the inverse destination
  // matrix, where values are XYZ.
  ASSERT_EQ(kinds(st), (std::vector<K>{K::Curves, K::Matrix, K::Matrix, K::Matrix, K::InverseCurves}));
  // Each axis is scaled by source white over destination white: X by 0.9642 / 0.9 = 1.0713. Had
  // the D65 white of the v2 display been used, X would be scaled by 0.9505 / 0.9 = 1.0561.
  EXPECT_NEAR(st[2].matrix[0], 0.9642 / 0.9, 1e-12);
  EXPECT_NEAR(st[2].matrix[4], 1.0 / 0.95, 1e-12);
  EXPECT_NEAR(st[2].matrix[8], 0.8249 / 0.75, 1e-12);
  // Equal whites: no scaling at all.
  EXPECT_EQ(with(paper, paper).size(), 4u);
  // A zero or negative white would divide by zero: it counts as D50, and the result stays finite.
  Profile broken = paper;
  broken.white_point = {0.0, -1.0, 0.8};
  const auto st2 = with(paper, broken);
  ASSERT_EQ(st2.size(), 5u);
  // Now D50 is the divisor in place of the broken white, so X is scaled by 0.9 / 0.9642 = 0.9334.
  EXPECT_NEAR(st2[2].matrix[0], 0.9 / 0.9642, 1e-12);
  for (float v : run(st2, 3, {1, 1, 1})) EXPECT_TRUE(std::isfinite(v));
}

TEST(PipelineBuild, BlackPointCompensation) {
  // RGB matrix/TRC profiles have black at Y = 0: no matrix between two of them.
  auto same = build_transform_pipeline(srgb(), rgb_gamma(1.8), RenderingIntent::RelativeColorimetric, true);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->size(), 4u);
  EXPECT_EQ(*detect_black_point(srgb(), RenderingIntent::Perceptual), 0.0);
  // A v4 lookup-table CMYK profile: the reference-medium black for perceptual, a Lab round trip else.
  EXPECT_EQ(*detect_black_point(cmyk(), RenderingIntent::Perceptual), 0.0034731);
  // The round trip has no exact expected value, so only a plausible range is checked; the value is
  // reused below.
  const double yd = *detect_black_point(cmyk(), RenderingIntent::RelativeColorimetric);
  EXPECT_GT(yd, 0.001);
  EXPECT_LT(yd, 0.1);
  auto to_cmyk = build_transform_pipeline(srgb(), cmyk(), RenderingIntent::RelativeColorimetric, true);
  ASSERT_TRUE(to_cmyk);
  // Compensation goes in after the source curves and matrix, so index 2 holds it.
  const auto& m = (*to_cmyk)[2];
  ASSERT_EQ(m.kind, K::Matrix);
  // The matrix maps source black (Y 0) onto the destination's black Y and keeps the white.
  Pipeline connect{{m}, 3, 3};
  float out[3];
  const float black[3] = {0, 0, 0}, white[3] = {0.9642f, 1.0f, 0.8249f};
  eval_pipeline(connect, black, out);
  EXPECT_NEAR(out[1], yd, 1e-6);
  eval_pipeline(connect, white, out);
  EXPECT_NEAR(out[0], 0.9642f, 1e-6);
  EXPECT_NEAR(out[1], 1.0f, 1e-6);
}

TEST(PipelineBuild, GrayHalvesFollowThePcs) {
  Profile gray = *build_builtin_profile(BuiltinProfile::GrayGamma22);
  auto to = device_to_pcs_stages(gray, RenderingIntent::Perceptual);
  ASSERT_TRUE(to);
  EXPECT_FALSE(to->pcs_is_lab);
  // One grey channel fans out to three, and full grey has to land on the D50 white.
  const auto xyz = run(to->stages, 1, {1.0f});
  EXPECT_NEAR(xyz[0], 0.9642f, 1e-6);
  EXPECT_NEAR(xyz[2], 0.8249f, 1e-6);
  // Switching the flag on the same profile makes the other half work in Lab. The nonzero a and b
  // in the input must not move the grey result, which follows L alone: 100 gives 1.
  gray.pcs_is_lab = true;
  auto back = pcs_to_device_stages(gray, RenderingIntent::Perceptual);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->pcs_is_lab);
  EXPECT_NEAR(run(back->stages, 3, {100.0f, 5.0f, -5.0f})[0], 1.0f, 1e-6);
}

}  // namespace
}  // namespace qv::cms::pipeline_build_test
