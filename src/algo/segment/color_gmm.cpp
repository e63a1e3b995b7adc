// Fitting and evaluating the colour mixtures. Sums are kept in f64; a component's inverse covariance
// and log normaliser are computed once so that evaluating a colour is one quadratic form per component.
#include "algo/segment/color_gmm.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fault.hpp"

namespace qv::algo {

namespace {

constexpr double kHalfLog2Pi3 = 2.756815599614018;  // (3/2) ln(2 pi)
// The most negative finite double, used to start each search for a maximum. Any ordinary log
// density beats it, while NaN and minus infinity do not.
constexpr double kLowest = -1.7976931348623157e308;

// Count, three colour sums and the nine ordered products of one component.
struct Sums {
  double count = 0;
  std::array<double, 3> sum{};
  std::array<double, 9> product{};
  // Adds one colour with weight w: 1 for a hard label, a responsibility for a soft one. All nine
  // products are kept although they are symmetric, so build can index them as a plain row-major
  // matrix.
  void add(const Rgb& x, double w) {
    count += w;
    for (size_t a = 0; a < 3; ++a) {
      sum[a] += w * double(x[a]);
      for (size_t b = 0; b < 3; ++b) product[a * 3 + b] += w * double(x[a]) * double(x[b]);
    }
  }
};

// The components that the sums describe, with weights relative to `total`; none when all drop out.
std::optional<ColorGmm> build(const std::vector<Sums>& sums, double total, float regularisation) {
  ColorGmm model;
  model.regularisation = regularisation;
  for (const Sums& s : sums) {
    const double m = s.count;
    // Emptied components are skipped. The second test also catches a share so small that it
    // underflows to 0, whose logarithm would be minus infinity.
    if (m <= 0 || m / total <= 0) continue;
    const double weight = m / total;
    double mean[3], c[9];
    for (size_t a = 0; a < 3; ++a) mean[a] = s.sum[a] / m;
    // Covariance as the mean of the products less the product of the means. A channel holding 0
    // and 1 equally often gives 0.5 - 0.25 = 0.25. The subtraction cancels leading digits for
    // tight clusters, which is why the sums are in double.
    for (size_t a = 0; a < 3; ++a)
      for (size_t b = 0; b < 3; ++b) c[a * 3 + b] = s.product[a * 3 + b] / m - mean[a] * mean[b];
    // Indices 0, 4 and 8 are the diagonal. This must come before the determinant: a cluster of one
    // single colour has covariance 0, and adding 2e-5 lifts its determinant to about 8e-15, enough
    // to pass the test below.
    for (size_t a = 0; a < 3; ++a) c[a * 4] += double(regularisation);
    const double det = c[0] * (c[4] * c[8] - c[5] * c[7]) - c[1] * (c[3] * c[8] - c[5] * c[6]) +
                       c[2] * (c[3] * c[7] - c[4] * c[6]);
    // Written as a negation so that a NaN determinant is dropped too. The remaining weights are
    // not rescaled, so after a drop they sum to less than 1.
    if (!(det > 1e-30)) continue;
    GmmComponent k;
    // The adjugate, that is the transposed cofactors in row-major order; divided by the
    // determinant it is the inverse.
    const double adj[9] = {c[4] * c[8] - c[5] * c[7], c[2] * c[7] - c[1] * c[8], c[1] * c[5] - c[2] * c[4],
                           c[5] * c[6] - c[3] * c[8], c[0] * c[8] - c[2] * c[6], c[2] * c[3] - c[0] * c[5],
                           c[3] * c[7] - c[4] * c[6], c[1] * c[6] - c[0] * c[7], c[0] * c[4] - c[1] * c[3]};
    for (size_t e = 0; e < 9; ++e) k.inverse_covariance[e] = adj[e] / det;
    k.log_normaliser = std::log(weight) - 0.5 * std::log(det) - kHalfLog2Pi3;
    k.weight = float(weight);
    for (size_t a = 0; a < 3; ++a) k.mean[a] = float(mean[a]);
    for (size_t e = 0; e < 9; ++e) k.covariance[e] = float(c[e]);
    model.components.push_back(k);
  }
  if (model.components.empty()) return std::nullopt;
  return model;
}

// body(i) for each sample index on the pool, for steps whose results do not depend on the order.
template <class Body>
void for_samples(size_t n, const Body& body) {
  // Bodies run concurrently in no fixed order, so each may write only to the slot of its own
  // index.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1024), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) body(i);
  });
}

// Log of the component's weight times its Gaussian density at x. Because the weight is included,
// comparing two components takes their shares into account as well as their distances.
double log_density(const GmmComponent& k, const Rgb& x) {
  const double d[3] = {double(x[0] - k.mean[0]), double(x[1] - k.mean[1]), double(x[2] - k.mean[2])};
  double q = 0;
  for (size_t a = 0; a < 3; ++a)
    for (size_t b = 0; b < 3; ++b) q += d[a] * k.inverse_covariance[a * 3 + b] * d[b];
  return k.log_normaliser - 0.5 * q;
}

}  // namespace

std::optional<ColorGmm> fit_gmm_from_labels(std::span<const Rgb> samples, std::span<const uint32_t> labels,
                                            size_t component_count, float regularisation) {
  const size_t n = std::min(samples.size(), labels.size());
  std::vector<Sums> sums(component_count);
  for (size_t i = 0; i < n; ++i) {
    // The check has to precede the indexing below, as the label picks the element of `sums`
    // directly.
    if (labels[i] >= component_count) throw base::InternalFault("colour model label out of range");
    sums[labels[i]].add(samples[i], 1.0);
  }
  return build(sums, double(samples.size()), regularisation);
}

std::optional<ColorGmm> fit_gmm(std::span<const Rgb> samples, size_t k, float regularisation,
                                size_t soft_iterations) {
  const size_t n = samples.size();
  if (n == 0) return std::nullopt;
  // The count is held to 1..n, and fewer centres may come back, so everything after this uses
  // centres.size() and not k.
  const std::vector<Rgb> centres = kmeans_pp_colors(samples, k == 0 ? 1 : std::min(k, n), 10);
  std::vector<uint32_t> labels(n);
  for_samples(n, [&](size_t i) {
    uint32_t best = 0;
    float best_d = std::numeric_limits<float>::infinity();
    for (size_t c = 0; c < centres.size(); ++c) {
      const float d0 = samples[i][0] - centres[c][0], d1 = samples[i][1] - centres[c][1],
                  d2 = samples[i][2] - centres[c][2];
      const float d = d0 * d0 + d1 * d1 + d2 * d2;
      // Centre 0 is taken unconditionally, so a label exists even when the distances are NaN. The
      // strict comparison leaves ties with the earlier centre.
      if (c == 0 || d < best_d) best = uint32_t(c), best_d = d;
    }
    labels[i] = best;
  });
  std::optional<ColorGmm> model = fit_gmm_from_labels(samples, labels, centres.size(), regularisation);
  if (!model) return std::nullopt;
  std::vector<double> responsibility;
  for (size_t it = 0; it < soft_iterations; ++it) {
    // Read afresh every round, since build may have dropped components and the responsibility
    // table is laid out with kc values a sample.
    const size_t kc = model->components.size();
    // Each sample's responsibilities on the pool; the sums then take them in sample order, so the
    // model does not depend on the threads.
    responsibility.resize(n * kc);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1024), [&](const tbb::blocked_range<size_t>& r) {
      std::vector<double> l(kc);
      for (size_t i = r.begin(); i < r.end(); ++i) {
        // The largest log density is subtracted before exponentiating, so the best component
        // contributes exactly 1 and the total cannot underflow to 0. With logs of -1000 and -1001
        // the plain exponentials are both 0; shifted they are 1 and 0.368, giving responsibilities
        // of 0.731 and 0.269.
        double m = kLowest;
        for (size_t c = 0; c < kc; ++c) {
          l[c] = log_density(model->components[c], samples[i]);
          if (l[c] > m) m = l[c];
        }
        double total = 0;
        for (size_t c = 0; c < kc; ++c) total += (l[c] = std::exp(l[c] - m));
        for (size_t c = 0; c < kc; ++c) responsibility[i * kc + c] = l[c] / total;
      }
    });
    std::vector<Sums> sums(kc);
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < kc; ++c) {
        const double r = responsibility[i * kc + c];
        // Negligible shares are left out, which saves the nine products for components far from
        // the sample.
        if (r > 1e-6) sums[c].add(samples[i], r);
      }
    // A round that would lose every component leaves the previous model in place.
    if (std::optional<ColorGmm> next = build(sums, double(n), model->regularisation)) model = std::move(next);
  }
  return model;
}

std::optional<ColorGmm> refit_gmm_hard(const ColorGmm& model, std::span<const Rgb> samples) {
  std::vector<uint32_t> labels(samples.size());
  for_samples(samples.size(), [&](size_t i) {
    double best = kLowest;
    uint32_t label = 0;
    for (size_t c = 0; c < model.components.size(); ++c) {
      const double l = log_density(model.components[c], samples[i]);
      if (l > best) best = l, label = uint32_t(c);
    }
    labels[i] = label;
  });
  // Labels index the existing components, so the new model can have fewer of them but not more.
  return fit_gmm_from_labels(samples, labels, model.components.size(), model.regularisation);
}

double gmm_log_likelihood(const ColorGmm& model, const Rgb& colour) {
  // The cap matches the fixed array below, which spares an allocation for each colour evaluated.
  const size_t kc = std::min<size_t>(model.components.size(), 16);
  if (kc == 0) return -std::numeric_limits<double>::infinity();
  double l[16];
  double m = kLowest;
  for (size_t c = 0; c < kc; ++c) {
    l[c] = log_density(model.components[c], colour);
    if (l[c] > m) m = l[c];
  }
  double s = 0;
  for (size_t c = 0; c < kc; ++c) s += std::exp(l[c] - m);
  // Undoes the shift by the maximum.
  return m + std::log(s);
}

std::vector<std::array<float, 2>> gmm_data_costs(std::span<const Rgb> colours, const ColorGmm& a,
                                                 const ColorGmm& b) {
  std::vector<std::array<float, 2>> out(colours.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, colours.size(), 4096), [&](const tbb::blocked_range<size_t>& r) {
    // A narrow component can have a density above 1, so costs may be negative. A model without
    // components yields minus infinity, which becomes the upper bound of 200 here.
    for (size_t i = r.begin(); i < r.end(); ++i)
      out[i] = {float(std::clamp(-gmm_log_likelihood(a, colours[i]), -50.0, 200.0)),
                float(std::clamp(-gmm_log_likelihood(b, colours[i]), -50.0, 200.0))};
  });
  return out;
}

ColorGmm uniform_color_gmm() {
  static const Rgb corners[8] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                 {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  // Each channel is 0 in half the corners and 1 in the other half, and two channels are both 1 in
  // a quarter of them, so the off-diagonal terms are 0.25 - 0.25 = 0. The determinant is 1/64, so
  // no regularisation is needed.
  std::optional<ColorGmm> m = fit_gmm(corners, 1, 0.0f, 3);
  if (!m) throw base::InternalFault("non-degenerate");
  return *m;
}

}  // namespace qv::algo
