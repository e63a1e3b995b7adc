// Block evaluation of float pipelines against eval_pipeline, at every vector level the processor has.
#include "cms/float_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "cms/builtin.hpp"
#include "cms/convert.hpp"

namespace qv::cms::float_plan_test {
namespace {

using K = Stage::Kind;

std::vector<SimdLevel> levels() {
  std::vector<SimdLevel> out{SimdLevel::Sse2};
  if (best_simd_level() >= SimdLevel::Avx2) out.push_back(SimdLevel::Avx2);
  if (best_simd_level() >= SimdLevel::Avx512) out.push_back(SimdLevel::Avx512);
  return out;
}

// Random values over and a little beyond 0..1, with the values that take the special branches spread
// among them: zeros of both signs, the ends, tiny and huge magnitudes, infinities and NaN.
std::vector<float> inputs(size_t count, uint32_t seed, float lo = -0.25f, float hi = 1.25f) {
  static const float kSpecial[] = {0.0f,  -0.0f,  1.0f,     1e-30f,    1e-42f, -1e-30f, 0.04045f, 0.0031308f,
                                   1e30f, -1e30f, INFINITY, -INFINITY, NAN,    0.5f,    -0.5f,    3.0f};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(lo, hi);
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = i % 7 == 3 ? kSpecial[(i / 7) % std::size(kSpecial)] : u(rng);
  return v;
}

// Every pixel of `src` through the plan at each level against eval_pipeline per pixel.
// Outputs in Lab units take the Lab tolerance.
void expect_matches_reference(const Pipeline& p, const std::vector<float>& src, const std::string& name) {
  const bool lab_units = !p.stages.empty() && p.stages.back().kind == K::XyzToLab;
  const size_t n = src.size() / p.inputs;
  std::vector<float> ref(n * p.outputs);
  for (size_t i = 0; i < n; ++i)
    eval_pipeline(p, std::span<const float>(&src[i * p.inputs], p.inputs),
                  std::span<float>(&ref[i * p.outputs], p.outputs));
  const FloatPlan plan = compile_float_plan(p);
  for (SimdLevel level : levels()) {
    std::vector<float> out(n * p.outputs, -7.0f);
    run_float_plan(plan, src.data(), p.inputs, out.data(), p.outputs, n, 0, level);
    float worst = 0;
    size_t worst_at = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      ASSERT_TRUE(std::isfinite(out[i])) << name << " level " << int(level) << " at " << i;
      const float err = lab_units ? std::abs(out[i] - ref[i]) / kFloatPlanLabTolerance * kFloatPlanTolerance
                                  : std::abs(out[i] - ref[i]) / std::max(1.0f, std::abs(ref[i]));
      if (!(err <= worst)) worst = err, worst_at = i;
    }
    EXPECT_LE(worst, kFloatPlanTolerance)
        << name << " level " << int(level) << " value " << worst_at << ": " << out[worst_at] << " against "
        << ref[worst_at] << " from input " << src[worst_at / p.outputs * p.inputs];
  }
}

Pipeline builtin_pipeline(BuiltinProfile a, BuiltinProfile b) {
  auto t = create_transform(*build_builtin_profile(a), *build_builtin_profile(b),
                            TransformOptions::from_word(0x10101));
  EXPECT_TRUE(t);
  return (*t)->pipeline;
}

TEST(FloatPlan, BuiltinTransformsMatchTheStageList) {
  struct Case {
    const char* name;
    BuiltinProfile a, b;
  };
  const Case cases[] = {
      {"srgb to p3", BuiltinProfile::Srgb, BuiltinProfile::DisplayP3},
      {"srgb to lab", BuiltinProfile::Srgb, BuiltinProfile::LabD50},
      {"lab to prophoto", BuiltinProfile::LabD50, BuiltinProfile::ProPhoto},
      {"bt2020 to srgb", BuiltinProfile::Bt2020, BuiltinProfile::Srgb},
      {"cmyk to srgb", BuiltinProfile::CoatedCmyk, BuiltinProfile::Srgb},
      {"srgb to cmyk", BuiltinProfile::Srgb, BuiltinProfile::CoatedCmyk},
      {"gray to srgb", BuiltinProfile::SGray, BuiltinProfile::Srgb},
  };
  for (const auto& c : cases) {
    const Pipeline p = builtin_pipeline(c.a, c.b);
    // 64-pixel blocks: 1000 pixels end on a partial block.
    expect_matches_reference(p, inputs(1000 * p.inputs, 11), c.name);
  }
}

// Each parametric type forwards and inverted, with parameters that reach every branch: a mirrored
// type 3 (b = d = 0), knees inside 0..1, offsets that put the start below zero, a gamma below one.
TEST(FloatPlan, ParametricAndGammaCurvesMatchTheScalarCurves) {
  const std::vector<ToneCurve> curves = {
      ToneCurve::gamma(2.2),
      ToneCurve::gamma(0.45),
      ToneCurve::parametric(0, {1.8, 0, 0, 0, 0, 0, 0}),
      ToneCurve::parametric(1, {2.4, 1.2, -0.1, 0, 0, 0, 0}),
      ToneCurve::parametric(2, {0.7, 0.9, 0.05, 0.1, 0, 0, 0}),
      ToneCurve::parametric(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0}),
      ToneCurve::parametric(3, {3.0, 0.8, 0, 0.5, 0, 0, 0}),
      ToneCurve::parametric(4, {2.6, 0.95, 0.05, 0.08, 0.06, 0.02, 0.01}),
      ToneCurve::parametric(4, {0.5, 1.1, -0.05, 0.0, 0.2, -0.1, 0.3}),
      ToneCurve::table({0.0f, 0.1f, 0.35f, 0.7f, 1.0f}),
      ToneCurve::parametric(1, {2.0, 0.0, 0.5, 0, 0, 0, 0}),  // a = 0: the scalar path
  };
  for (size_t i = 0; i < curves.size(); ++i) {
    const std::vector<ToneCurve> one(3, curves[i]);
    for (bool inverse : {false, true}) {
      const Pipeline p{{inverse ? Stage::make_inverse_curves(one) : Stage::make_curves(one)}, 3, 3};
      expect_matches_reference(p, inputs(3 * 700, 20 + uint32_t(i), -1.5f, 2.5f),
                               "curve " + std::to_string(i) + (inverse ? " inverse" : ""));
    }
  }
}

// PCS stages, a lookup table and clamps in between, with channel counts that change along the list.
TEST(FloatPlan, PcsStagesTablesAndClampsMatchTheStageList) {
  std::vector<float> grid(2 * 2 * 2 * 4);
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = float(i % 5) * 0.3f - 0.2f;
  const Pipeline p{{Stage::make(K::DecodeLabV2), Stage::make(K::LabToXyz), Stage::make(K::Clamp),
                    Stage::make(K::EncodeXyz), Stage::make_clut(new_clut({2, 2, 2}, 4, grid)),
                    Stage::make_matrix(3, 4, {0.4, 0.3, 0.2, 0.1, 0.1, 0.7, 0.1, 0.1, 0.0, 0.2, 0.9, -0.1},
                                       {0.01, 0.0, -0.02}),
                    Stage::make(K::DecodeXyz), Stage::make(K::XyzToLab), Stage::make(K::EncodeLab)},
                   3,
                   3};
  expect_matches_reference(p, inputs(3 * 900, 5), "pcs chain");
  const Pipeline lab{{Stage::make(K::DecodeLab), Stage::make(K::LabToXyz), Stage::make(K::XyzToLab)}, 3, 3};
  expect_matches_reference(lab, inputs(3 * 900, 6), "lab round trip");
}

// Strides wider than the channels: extra samples are copied, padding is left alone, and converting in
// place gives what converting into a second buffer gives.
TEST(FloatPlan, ExtraChannelsAndInPlaceConversion) {
  const auto t = *create_transform(*build_builtin_profile(BuiltinProfile::Srgb),
                                   *build_builtin_profile(BuiltinProfile::DisplayP3),
                                   TransformOptions::from_word(0x10101));
  constexpr size_t kPixels = 20000;  // above the parallel threshold
  std::vector<float> src = inputs(kPixels * 5, 9, 0.0f, 1.0f);
  std::vector<float> dst(kPixels * 5, 42.0f);
  convert_f32(*t, src, 5, dst, 5, true);
  std::vector<float> in_place = src;
  convert_f32_in_place(*t, in_place, 5);
  for (size_t p = 0; p < kPixels; ++p) {
    float ref[3];
    eval_pipeline(t->pipeline, std::span<const float>(&src[p * 5], 3), ref);
    for (size_t c = 0; c < 3; ++c) {
      ASSERT_NEAR(dst[p * 5 + c], ref[c], kFloatPlanTolerance * std::max(1.0f, std::abs(ref[c]))) << p;
      ASSERT_EQ(in_place[p * 5 + c], dst[p * 5 + c]) << p;
    }
    for (size_t c = 3; c < 5; ++c) {
      ASSERT_EQ(std::memcmp(&dst[p * 5 + c], &src[p * 5 + c], 4), 0) << p;
      ASSERT_EQ(std::memcmp(&in_place[p * 5 + c], &src[p * 5 + c], 4), 0) << p;
    }
  }
}

}  // namespace
}  // namespace qv::cms::float_plan_test
