/*
 * Exercises stage evaluation and the simplifier on small hand-built pipelines. Each test states
 * the input and output counts itself, and they must agree with its stages. Simplifying changes the
 * pipeline in place and returns how many stages are left, so results for comparison are taken
 * before it runs.
 */
#include "cms/pipeline.hpp"

#include <gtest/gtest.h>

namespace qv::cms::pipeline_test {
namespace {

using K = Stage::Kind;

std::vector<float> run(const Pipeline& p, std::vector<float> in) {
  std::vector<float> out(p.outputs);
  eval_pipeline(p, in, out);
  return out;
}

TEST(Pipeline, LabEncodingsRoundTripAndCancel) {
  Pipeline p{{Stage::make(K::DecodeLab), Stage::make(K::EncodeLab)}, 3, 3};
  const auto out = run(p, {0.5f, 0.25f, 0.75f});
  EXPECT_NEAR(out[0], 0.5f, 1e-6);
  EXPECT_NEAR(out[1], 0.25f, 1e-6);
  EXPECT_EQ(optimize_pipeline(p), 0u);

  // Only the inner pair cancels at first. That brings XyzToLab and LabToXyz together, so the
  // simplifier has to look again after a removal to reach zero.
  Pipeline nested{{Stage::make(K::XyzToLab), Stage::make(K::DecodeLab), Stage::make(K::EncodeLab),
                   Stage::make(K::LabToXyz)},
                  3,
                  3};
  EXPECT_EQ(optimize_pipeline(nested), 0u);
}

TEST(Pipeline, PcsConversions) {
  // D50 white is L 100; negative X behaves as X = 0.
  Pipeline to_lab{{Stage::make(K::XyzToLab)}, 3, 3};
  const auto white = run(to_lab, {0.9642f, 1.0f, 0.8249f});
  EXPECT_NEAR(white[0], 100.0f, 1e-4);
  EXPECT_NEAR(white[1], 0.0f, 1e-4);
  EXPECT_EQ(run(to_lab, {-0.3f, 0.5f, 0.4f}), run(to_lab, {0.0f, 0.5f, 0.4f}));
  Pipeline back{{Stage::make(K::XyzToLab), Stage::make(K::LabToXyz)}, 3, 3};
  const auto xyz = run(back, {0.3f, 0.4f, 0.2f});
  EXPECT_NEAR(xyz[0], 0.3f, 1e-5);
  EXPECT_NEAR(xyz[2], 0.2f, 1e-5);
  Pipeline v2{{Stage::make(K::DecodeLabV2)}, 3, 3};
  // In this encoding L 100 is 0xFF00, or 65280. Half scale is 32767.5, and 32767.5 / 256 - 128 =
  // -0.002, which is why a gets the wider tolerance.
  const auto lab = run(v2, {65280 / 65535.0f, 0.5f, 0.5f});
  EXPECT_NEAR(lab[0], 100.0f, 1e-4);
  EXPECT_NEAR(lab[1], 0.0f, 0.01);
}

TEST(Pipeline, ClampOnlyTouchesCurrentChannels) {
  Pipeline p{
      {Stage::make(K::Clamp), Stage::make_matrix(4, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 2})},
      3,
      4};
  // The fourth channel appears only after the clamp, from the matrix offset of 2, so it stays at 2
  // while the first three are held to 0..1.
  EXPECT_EQ(run(p, {-1.0f, 0.5f, 2.0f}), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
}

TEST(Pipeline, SimplifierMultipliesMatricesWithoutRetestingIdentity) {
  const std::vector<double> m{2, 0, 0, 0, 3, 0, 0, 0, 4};
  const std::vector<double> inv{0.5, 0, 0, 0, 1 / 3.0, 0, 0, 0, 0.25};
  Pipeline p{
      {Stage::make_curves({ToneCurve::gamma(2.2), ToneCurve::gamma(2.2), ToneCurve::gamma(2.2)}),
       Stage::make_matrix(3, 3, m, {0.1, 0, 0}), Stage::make_matrix(3, 3, inv, {0, 0, 0}),
       Stage::make_inverse_curves({ToneCurve::gamma(2.2), ToneCurve::gamma(2.2), ToneCurve::gamma(2.2)}),
       Stage::make_curves({ToneCurve::identity(), ToneCurve::gamma(1.0), ToneCurve::table({0, 1})})},
      3,
      3};
  const auto before = run(p, {0.2f, 0.4f, 0.6f});
  // Five stages become three: the matrices merge, and the last curve stage goes because its
  // identity, gamma 1.0 and two-point 0 to 1 table all leave values unchanged.
  EXPECT_EQ(optimize_pipeline(p), 3u);
  EXPECT_EQ(p.stages[0].kind, K::Curves);
  ASSERT_EQ(p.stages[1].kind, K::Matrix);
  EXPECT_NEAR(p.stages[1].matrix[0], 1.0, 1e-15);
  EXPECT_NEAR(p.stages[1].offsets[0], 0.05, 1e-15);  // inv · previous offsets
  EXPECT_EQ(p.stages[2].kind, K::InverseCurves);
  const auto after = run(p, {0.2f, 0.4f, 0.6f});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(before[i], after[i], 1e-6);
}

TEST(Pipeline, ClutStageChangesChannelCount) {
  Pipeline p{{Stage::make_clut(new_clut({2}, 3, {0, 0, 0, 1, 0.5f, 0.25f}))}, 1, 3};
  EXPECT_EQ(stage_list_outputs(p.stages, 1), 3u);
  // An input of 0.5 lies midway between the two grid nodes, so each output is half of the second
  // node's value.
  EXPECT_EQ(run(p, {0.5f}), (std::vector<float>{0.5f, 0.25f, 0.125f}));
}

}  // namespace
}  // namespace qv::cms::pipeline_test
