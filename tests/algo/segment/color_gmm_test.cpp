// Colour clustering and the colour mixtures.
#include "algo/segment/color_gmm.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <optional>
#include <random>
#include <utility>
#include <vector>

namespace qv::algo::color_gmm_test {
namespace {

// Five centres are asked for, yet duplicates must not come back as extra centres. The comparison
// is exact, so averaging fifty equal colours may not drift by even one bit.
TEST(KmeansColors, IdenticalSamplesGiveOneCentre) {
  const std::vector<Rgb> s(50, Rgb{0.2f, 0.4f, 0.6f});
  EXPECT_EQ(kmeans_pp_colors(s, 5, 10), (std::vector<Rgb>{{0.2f, 0.4f, 0.6f}}));
}

// The samples cycle through three colours, ten of each, so a request for eight centres can yield
// only three. The second call must return them in the same order too, since vector equality is
// ordered.
TEST(KmeansColors, AtMostTheDistinctColoursAndRepeatable) {
  std::vector<Rgb> s;
  for (int i = 0; i < 30; ++i) s.push_back(i % 3 == 0 ? Rgb{0, 0, 0} : i % 3 == 1 ? Rgb{1, 0, 0} : Rgb{0, 0, 1});
  const std::vector<Rgb> c = kmeans_pp_colors(s, 8, 10);
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(kmeans_pp_colors(s, 8, 10), c);
}

TEST(ColorGmm, FitsAndRefusesDegenerateSamples) {
  EXPECT_FALSE(fit_gmm({}, 3, 0.01f, 2));
  const std::vector<Rgb> one{{0.3f, 0.3f, 0.3f}};
  EXPECT_FALSE(fit_gmm(one, 5, 0.0f, 0));  // determinant 0 without regularisation
  // A single sample has no scatter, so its covariance is the regularisation alone: 0.01 on the
  // diagonal and 0 beside it. The five requested components shrink to one.
  const std::optional<ColorGmm> m = fit_gmm(one, 5, 0.01f, 0);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->components.size(), 1u);
  EXPECT_FLOAT_EQ(m->components[0].covariance[0], 0.01f);
  EXPECT_FLOAT_EQ(m->components[0].covariance[1], 0.0f);
}

// Label 0 holds two equal colours, whose covariance has determinant 0 without regularisation, so
// that component is dropped. The survivor moves to index 0, and labels then no longer index the
// components. Its weight stays 20/22, about 0.909, rather than being rescaled to 1.
TEST(ColorGmm, DroppedComponentShiftsLaterOnesDown) {
  std::vector<Rgb> s{{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
  std::vector<uint32_t> labels{0, 0};
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> u(0, 1);
  for (int i = 0; i < 20; ++i) s.push_back({u(rng), u(rng), u(rng)}), labels.push_back(1);
  const std::optional<ColorGmm> m = fit_gmm_from_labels(s, labels, 2, 0.0f);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->components.size(), 1u);
  EXPECT_FLOAT_EQ(m->components[0].weight, 20.0f / 22.0f);
}

TEST(ColorGmm, UniformModel) {
  const ColorGmm m = uniform_color_gmm();
  ASSERT_EQ(m.components.size(), 1u);
  const GmmComponent& k = m.components[0];
  EXPECT_FLOAT_EQ(k.weight, 1.0f);
  for (float v : k.mean) EXPECT_FLOAT_EQ(v, 0.5f);
  for (size_t e = 0; e < 9; ++e) EXPECT_NEAR(k.covariance[e], e % 4 == 0 ? 0.25f : 0.0f, 1e-7) << e;
  // The determinant is 0.25 cubed, or 1/64, and minus half its logarithm is 3 log 2. With the
  // Gaussian constant this comes to about -0.677.
  EXPECT_NEAR(k.log_normaliser, 3 * std::log(2.0) - 1.5 * std::log(2 * M_PI), 1e-9);
}

TEST(ColorGmm, LikelihoodAndCosts) {
  ColorGmm empty;
  EXPECT_EQ(gmm_log_likelihood(empty, {0, 0, 0}), -INFINITY);
  const ColorGmm m = uniform_color_gmm();
  // The density of a single Gaussian at its mean is its normaliser.
  EXPECT_NEAR(gmm_log_likelihood(m, {0.5f, 0.5f, 0.5f}), m.components[0].log_normaliser, 1e-12);
  // Twenty copies: the mixture counts only sixteen of them.
  ColorGmm twenty = m;
  // Each copy keeps weight 1, so the sixteen that count add log 16 to the single density.
  twenty.components.assign(20, m.components[0]);
  EXPECT_NEAR(gmm_log_likelihood(twenty, {0.5f, 0.5f, 0.5f}), m.components[0].log_normaliser + std::log(16.0),
              1e-12);
  ColorGmm sharp = m;  // a density above e^50 at its mean
  // At the mean the distance term vanishes, so the log-likelihood is 60 and the cost of -60 is
  // held at -50. The two costs of 200 are the upper limit, reached by the far colour under this
  // model and by the near colour under the empty one.
  sharp.components[0].log_normaliser = 60;
  const std::vector<Rgb> colours{{0.5f, 0.5f, 0.5f}, {100, -100, 100}};
  const auto costs = gmm_data_costs(colours, sharp, empty);
  EXPECT_EQ(costs[0][0], -50.0f);
  EXPECT_EQ(costs[0][1], 200.0f);
  EXPECT_EQ(costs[1][0], 200.0f);
}

TEST(ColorGmm, SeparatesTwoClustersAndRefits) {
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0, 0.02f);
  std::vector<Rgb> s;
  for (int i = 0; i < 400; ++i) {
    const float base = i % 2 ? 0.8f : 0.2f;
    s.push_back({base + noise(rng), base + noise(rng), base + noise(rng)});
  }
  const std::optional<ColorGmm> m = fit_gmm(s, 2, 1e-4f, 3);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->components.size(), 2u);
  EXPECT_NEAR(m->components[0].weight + m->components[1].weight, 1.0f, 1e-4);
  // The absolute difference leaves open which cluster becomes component 0.
  EXPECT_NEAR(std::abs(m->components[0].mean[0] - m->components[1].mean[0]), 0.6f, 0.02f);
  const std::optional<ColorGmm> r = refit_gmm_hard(*m, s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->components.size(), 2u);
  // The midpoint lies fifteen noise deviations from either cluster in each channel, so it must
  // score lower.
  EXPECT_GT(gmm_log_likelihood(*m, {0.2f, 0.2f, 0.2f}), gmm_log_likelihood(*m, {0.5f, 0.5f, 0.5f}));
}

// Compares exactly and in component order, because a tolerance would hide the rounding differences
// that another summation order causes. A NaN in either model counts as a difference.
bool same_model(const ColorGmm& a, const ColorGmm& b) {
  if (a.components.size() != b.components.size() || a.regularisation != b.regularisation) return false;
  for (size_t c = 0; c < a.components.size(); ++c) {
    const GmmComponent &x = a.components[c], &y = b.components[c];
    if (x.inverse_covariance != y.inverse_covariance || x.log_normaliser != y.log_normaliser ||
        x.weight != y.weight || x.mean != y.mean || x.covariance != y.covariance)
      return false;
  }
  return true;
}

TEST(ColorGmm, FitsAreTheSameOnOneThreadAndMany) {
  // Responsibilities and labels are formed on the pool; the sums must still take them in sample order.
  std::mt19937 rng(11);
  std::normal_distribution<float> u(0.0f, 0.08f);
  std::vector<Rgb> samples(30000);
  for (size_t i = 0; i < samples.size(); ++i) {
    const float base = float(i % 3) * 0.3f + 0.1f;
    samples[i] = {base + u(rng), 0.5f + u(rng), 0.9f - base + u(rng)};
  }
  const auto fit_and_refit = [&] {
    std::optional<ColorGmm> m = fit_gmm(samples, 5, 2e-5f, 3);
    // ASSERT_TRUE cannot be used in a lambda that returns a value, so a failed fit is recorded
    // here and replaced below by an empty model.
    EXPECT_TRUE(m);
    std::optional<ColorGmm> r = m ? refit_gmm_hard(*m, samples) : std::nullopt;
    EXPECT_TRUE(r);
    return std::make_pair(m.value_or(ColorGmm{}), r.value_or(ColorGmm{}));
  };
  std::pair<ColorGmm, ColorGmm> one;
  {
    // The limit lasts only as long as this object, so the block must close before the pooled run.
    tbb::global_control single(tbb::global_control::max_allowed_parallelism, 1);
    one = fit_and_refit();
  }
  const std::pair<ColorGmm, ColorGmm> many = fit_and_refit();
  // Two failed fits would compare equal as empty models; this count rules that out.
  EXPECT_EQ(one.first.components.size(), 5u);
  EXPECT_TRUE(same_model(one.first, many.first));
  EXPECT_TRUE(same_model(one.second, many.second));
}

TEST(ColorGmm, RefitTiesGoToTheEarlierComponent) {
  const ColorGmm u = uniform_color_gmm();
  ColorGmm two = u;
  two.components.push_back(u.components[0]);
  // Four colours that do not share a plane give a covariance with a non-zero determinant, so the
  // surviving component cannot be dropped as degenerate.
  const std::vector<Rgb> s{{0.1f, 0.2f, 0.3f}, {0.9f, 0.8f, 0.7f}, {0.5f, 0.1f, 0.9f}, {0.3f, 0.7f, 0.2f}};
  const std::optional<ColorGmm> r = refit_gmm_hard(two, s);
  ASSERT_TRUE(r);
  // Both components score every sample equally. The first takes all four, giving weight 4/4, and
  // the second is left without samples and disappears.
  ASSERT_EQ(r->components.size(), 1u);
  EXPECT_FLOAT_EQ(r->components[0].weight, 1.0f);
}

}  // namespace
}  // namespace qv::algo::color_gmm_test
