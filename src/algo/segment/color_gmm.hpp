// Gaussian mixtures over RGB colours: the foreground and background models of the selections, their
// seeding by deterministic k-means++, hard and soft fits, and the per-pixel costs the cuts read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algo/segment/rgb_image.hpp"

namespace qv::algo {

struct GmmComponent {
  std::array<double, 9> inverse_covariance{};  // row-major inverse of the regularised covariance
  double log_normaliser = 0;                   // ln(weight) - ln(det)/2 - 3 ln(2 pi)/2
  float weight = 0;                            // share of the samples
  Rgb mean{};
  std::array<float, 9> covariance{};  // row-major, regularised
};

// Components in fitting order; an operation that would leave none returns no model instead.
struct ColorGmm {
  std::vector<GmmComponent> components;
  float regularisation = 0;  // added to the covariance diagonal at every (re)fit
};

// At most k centres (at least one) by k-means++ seeding from an xorshift generator seeded by the
// sample count alone, then up to `max_iterations` Lloyd iterations that drop emptied clusters and stop
// when the centres no longer move. `samples` must not be empty.
std::vector<Rgb> kmeans_pp_colors(std::span<const Rgb> samples, size_t k, size_t max_iterations);

// A model of k components (1 when k is 0) seeded by k-means++ and refined by `soft_iterations` rounds
// of expectation-maximisation. None for no samples or when every component is empty or singular.
std::optional<ColorGmm> fit_gmm(std::span<const Rgb> samples, size_t k, float regularisation,
                                size_t soft_iterations);
// One component per label value below `component_count`, fitted from the samples holding it; weights
// are shares of all the samples used. Components with no samples or a determinant of at most 1e-30
// are dropped, the later ones moving down.
std::optional<ColorGmm> fit_gmm_from_labels(std::span<const Rgb> samples, std::span<const uint32_t> labels,
                                            size_t component_count, float regularisation);
// A new model fitted from the samples each given to its most likely component (ties to the earlier).
std::optional<ColorGmm> refit_gmm_hard(const ColorGmm& model, std::span<const Rgb> samples);
// ln of the mixture density over at most the first 16 components; minus infinity for none.
double gmm_log_likelihood(const ColorGmm& model, const Rgb& colour);
// Per colour (-ln p_a, -ln p_b), each clamped to -50..200, on the pool.
std::vector<std::array<float, 2>> gmm_data_costs(std::span<const Rgb> colours, const ColorGmm& a,
                                                 const ColorGmm& b);
// The neutral one-component model of the unit RGB cube's corners: mean 0.5, covariance 0.25 I.
ColorGmm uniform_color_gmm();

}  // namespace qv::algo
