/*
 * Checks tone curves and colour lookup tables against values worked out by hand. The curve tests
 * go from closed-form evaluation and inversion, through the bisection fallback, to sampled tables
 * and the precomputed tables made from a list of curves. The table tests build small grids with
 * new_clut, run clut_eval on them and compare the interpolated outputs. Samples are laid out with
 * the last input axis varying fastest and the outputs of a node adjacent, and the expected numbers
 * depend on that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/fault.hpp"
#include "cms/builtin.hpp"
#include "cms/clut.hpp"
#include "cms/curve.hpp"

namespace qv::cms::curve_clut_test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ToneCurve, GammaIsOddAndInverts) {
  const auto g = ToneCurve::gamma(2.2);
  EXPECT_DOUBLE_EQ(eval_tone_curve_f32(g, -0.5), -std::pow(0.5, 2.2));
  EXPECT_NEAR(eval_tone_curve_inverse(g, std::pow(0.5, 2.2)), 0.5, 1e-12);
}

TEST(ToneCurve, SrgbForwardAndClosedFormInverse) {
  const auto c = srgb_tone_curve();
  const double a = 1 / 1.055, b = 0.055 / 1.055;
  // 0.04045 is the knee itself, and the power segment must own it. The linear segment gives almost
  // the same value there, but not within the few ULPs this comparison allows.
  EXPECT_DOUBLE_EQ(eval_tone_curve_f32(c, 0.04045), std::pow(a * 0.04045 + b, 2.4));
  // 0.001 lies below the knee's output, so the linear segment is inverted: 0.001 * 12.92 =
  // 0.01292.
  EXPECT_NEAR(eval_tone_curve_inverse(c, 0.001), 0.01292, 1e-12);
  EXPECT_NEAR(eval_tone_curve_inverse(c, 0.5), 0.735356983, 1e-9);
  // b = d = 0: odd symmetry at negative input.
  const auto odd = ToneCurve::parametric(3, {2.0, 1.0, 0.0, 0.5, 0.0, 0, 0});
  EXPECT_DOUBLE_EQ(eval_tone_curve_f32(odd, -0.4), -eval_tone_curve_f32(odd, 0.4));
}

TEST(ToneCurve, NoClosedFormFallsBackToBisection) {
  const auto flat = ToneCurve::parametric(1, {2.0, 0.0, 0.5, 0, 0, 0, 0});
  EXPECT_EQ(eval_tone_curve_f32(flat, 0.7), 0.0);
  // Solving for x divides by a, so a = 0 has to yield nullopt rather than a number.
  EXPECT_FALSE(invert_parametric_curve(1, flat.params, 0.3).has_value());
  // Constant 0: rising, every midpoint is below 0.3, so the search converges on 1.
  EXPECT_NEAR(eval_tone_curve_inverse(flat, 0.3), 1.0, 1e-12);
  // Type 4 with no closed form (a = 0) still inverts a rising curve by bisection.
  const auto t4 = ToneCurve::parametric(4, {1.0, 0.0, 0.0, 1.0, 2.0, 0.0, 0.0});  // y = x on 0..1
  EXPECT_NEAR(eval_tone_curve_inverse(t4, 0.25), 0.25, 1e-12);
}

// A value found on a plateau is ambiguous, so the cases pin which end wins. In {0, 0, 0, 0.5, 1}
// the value 0 maps to index 2 of 4, which is 0.5. Targets beyond the table's range clamp to an
// end.
TEST(ToneCurve, SampledInverseTable) {
  struct Case {
    std::vector<float> table;
    float y;
    float want;
  };
  const Case cases[] = {
      {{0, 1}, 0.25f, 0.25f},           {{0, 1}, 1.5f, 1.0f}, {{0, 1}, -0.5f, 0.0f},
      {{0, 0, 0, 0.5, 1}, 0.0f, 0.5f},   // end of the flat start
      {{0.3f, 0.3f, 0.3f}, 0.3f, 1.0f},  // constant table
      {{1, 0.5f, 0}, 0.25f, 0.75f},      // falling
      {{0, 0.5f, 1, 1, 1}, 1.0f, 0.5f},  // start of the flat end
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(invert_sampled_curve(c.table, c.y), c.want) << c.y;
}

TEST(ToneCurve, TableLookupClampsAndMapsNaNToZero) {
  const std::vector<float> t{0.2f, 0.4f, 1.0f};
  // Position 0.75 * 2 = 1.5 is halfway between 0.4 and 1.0, giving 0.7.
  EXPECT_FLOAT_EQ(table_lookup(t, 0.75f), 0.7f);
  EXPECT_FLOAT_EQ(table_lookup(t, 3.0f), 1.0f);
  EXPECT_FLOAT_EQ(table_lookup(t, kNaN), 0.2f);
  // An empty table passes its input through, while a single entry is a constant.
  EXPECT_FLOAT_EQ(table_lookup({}, 0.3f), 0.3f);
  EXPECT_FLOAT_EQ(table_lookup(std::vector<float>{0.6f}, 0.3f), 0.6f);
}

TEST(ToneCurve, PrecomputedTablesEndExactly) {
  const std::vector<ToneCurve> curves{ToneCurve::identity(), ToneCurve::gamma(2.0)};
  const auto t = precompute_curve_tables(curves, nullptr);
  // Byte tables are stored back to back, 256 entries per curve, so the second curve starts at 256.
  // Fine tables are separate, and their index 4096 stands for input 1.0.
  ASSERT_EQ(t.byte_tables.size(), 512u);
  ASSERT_EQ(t.fine_tables.size(), 2u);
  EXPECT_EQ(t.byte_tables[255], 1.0f);
  EXPECT_EQ(t.fine_tables[0][4096], 1.0f);
  EXPECT_FLOAT_EQ(t.byte_tables[256 + 128], float(std::pow(128 / 255.0, 2.0)));
  EXPECT_FLOAT_EQ(t.fine_tables[1][2048], 0.25f);
  EXPECT_FALSE(t.matrix.has_value());
}

// Builds a table whose outputs equal its inputs at each node. Needs g of at least 2, since
// coordinates are divided by g - 1.
ClutTable identity_cube(uint64_t inputs, uint64_t g) {
  std::vector<uint64_t> grid(inputs, g);
  uint64_t nodes = 1;
  for (uint64_t k = 0; k < inputs; ++k) nodes *= g;
  std::vector<float> s;
  for (uint64_t node = 0; node < nodes; ++node) {
    uint64_t rest = node;
    std::vector<float> coord(inputs);
    // Peels off base-g digits from the last axis upwards, which makes that axis the fastest. With
    // 2 inputs and g = 3, node 5 gives coord[1] = 2 / 2 = 1 and coord[0] = 1 / 2 = 0.5.
    for (uint64_t k = inputs; k-- > 0;) {
      coord[k] = float(rest % g) / float(g - 1);
      rest /= g;
    }
    s.insert(s.end(), coord.begin(), coord.end());
  }
  return new_clut(grid, inputs, s);
}

TEST(Clut, OneInputInterpolatesAndClamps) {
  const auto t = new_clut({2}, 1, {0.2f, 0.8f});
  const std::pair<float, float> cases[] = {{0.5f, 0.5f}, {1.0f, 0.8f}, {-1.0f, 0.2f}, {kNaN, 0.2f}};
  for (auto [in, want] : cases) {
    float out = -1;
    clut_eval(t, std::span(&in, 1), std::span(&out, 1));
    EXPECT_FLOAT_EQ(out, want) << in;
  }
}

TEST(Clut, LinearDataIsReproducedForEveryInputCount) {
  // Tetrahedral (3, 4 inputs) and multilinear (2, 5 inputs) interpolation are exact on linear data.
  const std::vector<float> probe{0.3f, 0.7f, 0.7f, 0.1f, 0.95f};
  for (uint64_t inputs : {2, 3, 4, 5}) {
    const auto t = identity_cube(inputs, 3);
    std::vector<float> out(inputs);
    clut_eval(t, std::span(probe).first(inputs), out);
    for (uint64_t k = 0; k < inputs; ++k)
      EXPECT_NEAR(out[k], probe[k], 1e-6) << inputs << " inputs, axis " << k;
  }
}

// Axes are listed by descending fraction, the order in which the interpolation steps from the
// cell's low corner to its high one. A tie must resolve the same way each time: {0.2, 0.4, 0.4}
// gives 1, 2, 0.
TEST(Clut, TetrahedralOrderFollowsFractionsWithLowerAxisFirstOnTies) {
  struct Case {
    float f0, f1, f2;
    std::array<int, 3> order;
  };
  const Case cases[] = {
      {0.5f, 0.3f, 0.1f, {0, 1, 2}}, {0.5f, 0.1f, 0.3f, {0, 2, 1}}, {0.3f, 0.1f, 0.5f, {2, 0, 1}},
      {0.3f, 0.5f, 0.1f, {1, 0, 2}}, {0.1f, 0.5f, 0.3f, {1, 2, 0}}, {0.1f, 0.3f, 0.5f, {2, 1, 0}},
      {0.4f, 0.4f, 0.4f, {0, 1, 2}}, {0.2f, 0.4f, 0.4f, {1, 2, 0}}, {0.4f, 0.2f, 0.4f, {0, 2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(tetrahedral_order(c.f0, c.f1, c.f2), c.order) << c.f0 << c.f1 << c.f2;
}

TEST(Clut, AxisWithOneGridPointNeverStepsPastTheSamples) {
  // A 3-input table whose middle axis has one point: corner sums must not add that axis's stride.
  std::vector<float> s{0, 0, 1, 0, 0, 1, 1, 1};  // 2 x 1 x 2 nodes, 2 outputs
  const auto t = new_clut({2, 1, 2}, 2, s);
  const float in[3] = {1.0f, 1.0f, 1.0f};
  float out[2];
  clut_eval(t, in, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 1.0f);
  // Only axes 1 and 3 have two points. Axis 1 at its end selects samples 2 and 3, and axis 3 at
  // 0.5 blends them to 2.5.
  const auto t4 = new_clut({1, 2, 1, 2}, 1, {0, 1, 2, 3});
  const float in4[4] = {1.0f, 1.0f, 1.0f, 0.5f};
  float out4;
  clut_eval(t4, in4, std::span(&out4, 1));
  EXPECT_FLOAT_EQ(out4, 2.5f);
}

TEST(Clut, ConstructorPreconditions) {
  // The data length fits the grid here (2 * 16 = 32), so the output count alone causes the fault.
  // The 16-axis case below likewise has its one required sample.
  EXPECT_THROW(new_clut({2}, 16, std::vector<float>(32)), base::InternalFault);
  EXPECT_THROW(new_clut({2}, 0, {}), base::InternalFault);
  EXPECT_THROW(new_clut({}, 1, {1.0f}), base::InternalFault);
  EXPECT_THROW(new_clut(std::vector<uint64_t>(16, 1), 1, {1.0f}), base::InternalFault);
  try {
    new_clut({2, 2}, 1, {0, 0, 0});
    FAIL();
  } catch (const base::InternalFault& e) {
    EXPECT_STREQ(e.what(), "CLUT data length");
  }
  // Strides count floats, not nodes: the last axis steps by the 2 outputs, the middle by 2 * 2 =
  // 4, and the first by 4 * 1 = 4.
  const auto t = new_clut({3, 1, 2}, 2, std::vector<float>(12));
  EXPECT_EQ(t.strides, (std::vector<uint64_t>{4, 4, 2}));
}

}  // namespace
}  // namespace qv::cms::curve_clut_test
