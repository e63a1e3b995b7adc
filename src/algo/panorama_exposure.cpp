// Exposure gains and the shared vignetting fall-off of a panorama, fitted to its overlaps.
#include "algo/panorama_exposure.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/photo_util.hpp"

namespace qv::algo {
namespace {

// Weight of one overlap equation (1 / 0.05^2) and the priors that hold the log gains (1 / 0.15^2) and
// the fall-off coefficients (1 / 2^2) near zero when the overlaps say little.
constexpr double kSampleWeight = 400.0;
// In the diagonal of the normal matrix this weighs little against the data: one sample adds 400 to
// each of its two images, so a few dozen overlaps already outweigh it.
constexpr double kGainPrior = 44.44444444444445;
// Takes the place of the gain prior when only the fall-off is wanted. It is so large next to the
// 400 per sample that the log gains stay practically at 0 and the fall-off has to explain the
// differences alone.
constexpr double kPinnedGain = 100000000.0;
constexpr double kVignettePrior = 0.25;
// Counts pairs, not grid points: one point covered by three images yields up to three samples.
constexpr size_t kMinSamples = 20;

// The neutral model, which is also what the fit returns on every early exit. An empty image list
// gives an empty gain list.
ExposureModel unit_model(std::span<const WarpedImage> images) {
  const uint32_t channels = images.empty() ? 1 : images[0].channels;
  return {std::vector<std::vector<float>>(images.size(), std::vector<float>(channels, 1.0f)), 0.0, 0.0};
}

// Both lists are indexed by image number later, so a null pointer or a list shorter than the
// images counts as having no cameras at all.
bool cameras_cover(const StitchCameras* cameras, size_t n) {
  return cameras && cameras->cameras.size() >= n && cameras->sizes.size() >= n;
}

// Colour of image `img` at canvas pixel (x, y) when its mask there is above 0.999; null otherwise, also
// for an image whose buffers are shorter than its size says.
const float* covered_pixel(const WarpedImage& img, uint32_t channels, int64_t x, int64_t y) {
  // The caller reads `channels` floats through the returned pointer, so an image with another
  // channel count never takes part.
  if (img.channels != channels || x < img.x || y < img.y) return nullptr;
  const int64_t u = x - img.x, v = y - img.y;
  if (u >= int64_t{img.width} || v >= int64_t{img.height}) return nullptr;
  const size_t p = static_cast<size_t>(v) * img.width + static_cast<size_t>(u);
  if (p >= img.mask.size() || (p + 1) * channels > img.colour.size()) return nullptr;
  // Written as a negated comparison so that a NaN mask value is rejected too.
  if (!(img.mask[p] > 0.999f)) return nullptr;
  return img.colour.data() + p * channels;
}

// Near black or near white, the ratio of two values says little about exposure. The lower bound
// also keeps the logarithms taken later finite, and NaN fails the test.
bool well_exposed(const float* v, uint32_t channels) {
  for (uint32_t c = 0; c < channels; ++c)
    if (!(v[c] >= 0.02f && v[c] <= 0.98f)) return false;
  return true;
}

}  // namespace

// For a 400 x 300 source the divisor is 0.25 * (160000 + 90000) = 62500. The corner (0, 0) gives
// (200^2 + 150^2) / 62500 = 1, and the middle of the right edge gives 200^2 / 62500 = 0.64.
std::optional<double> normalised_radius2(const PanoramaTransform& camera, std::array<double, 2> size, double x,
                                         double y) {
  if (camera.projection == kNotPlaced) return std::nullopt;
  const auto s = panorama_to_camera(camera, x, y);
  if (!s || !std::isfinite((*s)[0]) || !std::isfinite((*s)[1])) return std::nullopt;
  const double quarter = 0.25 * (size[0] * size[0] + size[1] * size[1]);
  if (!(quarter > 0) || !std::isfinite(quarter)) return std::nullopt;
  const double dx = (*s)[0] - size[0] / 2, dy = (*s)[1] - size[1] / 2;
  return (dx * dx + dy * dy) / quarter;
}

// A box of 4,000,000 pixels gives q = 100 and a step of 10, hence about 40,000 points; 4,040,000
// pixels give q = 101 and a step of 11. Small boxes give 1, never 0, so loops that advance by the
// step end.
uint32_t exposure_sample_step(uint64_t area) {
  const uint64_t q = std::max<uint64_t>(area / 40000, 1);
  // The ceiling of the square root, exact for every 64-bit q (the double estimate is corrected).
  uint64_t s = static_cast<uint64_t>(std::ceil(std::sqrt(static_cast<double>(q))));
  while (s > 1 && (s - 1) * (s - 1) >= q) --s;
  while (s * s < q) ++s;
  return static_cast<uint32_t>(std::min<uint64_t>(s, std::numeric_limits<int32_t>::max()));
}

// Walks a grid over the bounding box of all images, collects the images that cover each point and
// emits one sample per usable pair. Points in gaps between images count towards the box's area but
// yield nothing, so sparse layouts give fewer samples.
std::vector<OverlapSample> exposure_overlap_samples(std::span<const WarpedImage> images, const StitchCameras* cameras) {
  std::vector<OverlapSample> samples;
  if (images.empty()) return samples;
  const uint32_t channels = images[0].channels;
  const bool mapped = cameras_cover(cameras, images.size());
  int64_t x0 = std::numeric_limits<int64_t>::max(), y0 = x0;
  int64_t x1 = std::numeric_limits<int64_t>::min(), y1 = x1;
  for (const WarpedImage& img : images) {
    x0 = std::min<int64_t>(x0, img.x);
    y0 = std::min<int64_t>(y0, img.y);
    x1 = std::max<int64_t>(x1, int64_t{img.x} + img.width);
    y1 = std::max<int64_t>(y1, int64_t{img.y} + img.height);
  }
  const uint64_t area = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
  const int64_t step = exposure_sample_step(area);
  std::vector<std::pair<size_t, const float*>> here;
  for (int64_t y = y0; y < y1; y += step)
    for (int64_t x = x0; x < x1; x += step) {
      here.clear();
      for (size_t i = 0; i < images.size(); ++i)
        if (const float* v = covered_pixel(images[i], channels, x, y)) here.emplace_back(i, v);
      // Starting q after p takes each pair once, with s.a always the lower image number.
      for (size_t p = 0; p < here.size(); ++p)
        for (size_t q = p + 1; q < here.size(); ++q) {
          const float* va = here[p].second;
          const float* vb = here[q].second;
          if (!well_exposed(va, channels) || !well_exposed(vb, channels)) continue;
          bool matched = true;
          // Overlapping pixels that differ by more than a factor e are more likely different
          // content than different exposure. Values 0.25 and 0.6 pass (log ratio 0.88), while 0.2
          // and 0.6 (1.10) drop the pair.
          for (uint32_t c = 0; c < channels && matched; ++c) matched = std::fabs(std::log(va[c] / vb[c])) <= 1.0f;
          if (!matched) continue;
          OverlapSample s;
          s.a = here[p].first;
          s.b = here[q].first;
          if (mapped) {
            // The position mapped back to the sources is the pixel's centre, hence the half.
            const double px = static_cast<double>(x) + 0.5, py = static_cast<double>(y) + 0.5;
            const auto ra = normalised_radius2(cameras->cameras[s.a], cameras->sizes[s.a], px, py);
            const auto rb = normalised_radius2(cameras->cameras[s.b], cameras->sizes[s.b], px, py);
            if (!ra || !rb) continue;
            s.rho_a = *ra;
            s.rho_b = *rb;
          }
          s.a_values.assign(va, va + channels);
          s.b_values.assign(vb, vb + channels);
          samples.push_back(std::move(s));
        }
    }
  return samples;
}

// Fits in two stages. In the difference of two log values of the same scene point the scene
// cancels, leaving the gains and the fall-off. The joint fit on channel means yields only alpha
// and beta; its gains are dropped, and each channel then fits its own with the fall-off held
// fixed.
ExposureModel stitch_panorama_images(std::span<const WarpedImage> images, const StitchCameras* cameras,
                                     bool compensate_exposure, bool estimate_vignetting) {
  ExposureModel model = unit_model(images);
  const size_t n = images.size();
  const bool vignetting = estimate_vignetting && cameras_cover(cameras, n);
  if (n == 0 || (!compensate_exposure && !vignetting)) return model;
  // Cameras are passed only when the fall-off is fitted; otherwise rho stays 0 and no pair is lost
  // for lack of a source position.
  const std::vector<OverlapSample> samples = exposure_overlap_samples(images, vignetting ? cameras : nullptr);
  if (samples.size() < kMinSamples) return model;
  const uint32_t channels = images[0].channels;

  // The joint fit of log gains (mean over channels) and the fall-off.
  const size_t m = vignetting ? n + 2 : n;
  NormalEquations joint = new_normal_equations(m);
  auto mean_log = [channels](const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += std::log(static_cast<double>(x));
    return sum / channels;
  };
  for (const OverlapSample& s : samples) {
    const double d = mean_log(s.a_values) - mean_log(s.b_values);
    // Unknowns 0..n-1 are the log gains, n is alpha and n + 1 is beta. The fall-off columns hold
    // differences of rho and rho^2, so a pair at equal radii tells nothing about the fall-off.
    if (vignetting) {
      const NormalTerm terms[4] = {{s.a, 1.0},
                                   {s.b, -1.0},
                                   {n, s.rho_a - s.rho_b},
                                   {n + 1, s.rho_a * s.rho_a - s.rho_b * s.rho_b}};
      add_normal_row(joint, terms, d, kSampleWeight);
    } else {
      const NormalTerm terms[2] = {{s.a, 1.0}, {s.b, -1.0}};
      add_normal_row(joint, terms, d, kSampleWeight);
    }
  }
  // The overlaps fix only differences between log gains: adding one constant to all of them
  // changes no equation. The diagonal term removes that freedom, and an image without samples gets
  // log gain 0, a gain of 1.
  for (size_t i = 0; i < n; ++i) joint.matrix[i * m + i] += compensate_exposure ? kGainPrior : kPinnedGain;
  if (vignetting) {
    joint.matrix[n * m + n] += kVignettePrior;
    joint.matrix[(n + 1) * m + n + 1] += kVignettePrior;
  }
  const auto solved = solve_linear_system(m, std::move(joint.matrix), std::move(joint.rhs));
  if (!solved) return model;
  if (vignetting) {
    // The clamped values, not the raw solution, feed the gain fit below, so the gains match the
    // fall-off that is returned.
    model.alpha = std::clamp((*solved)[n], -2.0, 0.5);
    model.beta = std::clamp((*solved)[n + 1], -2.0, 2.0);
  }
  if (!compensate_exposure) return model;

  // Per channel, the gains of what the fall-off leaves.
  const double alpha = model.alpha, beta = model.beta;
  // Works on logs, so it is subtracted where the stitching step divides by its exponential.
  auto fall = [alpha, beta](double rho) { return alpha * rho + beta * rho * rho; };
  for (uint32_t c = 0; c < channels; ++c) {
    NormalEquations eq = new_normal_equations(n);
    for (const OverlapSample& s : samples) {
      const double d = (std::log(static_cast<double>(s.a_values[c])) - fall(s.rho_a)) -
                       (std::log(static_cast<double>(s.b_values[c])) - fall(s.rho_b));
      const NormalTerm terms[2] = {{s.a, 1.0}, {s.b, -1.0}};
      add_normal_row(eq, terms, d, kSampleWeight);
    }
    // With two images and 20 samples of 0.5 against 0.25, each difference is 0.693. The prior
    // splits it evenly into log gains of about +0.346 and -0.346, so gains of about 1.41 and 0.71
    // bring both images close to 0.354.
    for (size_t i = 0; i < n; ++i) eq.matrix[i * n + i] += kGainPrior;
    const auto gains = solve_linear_system(n, std::move(eq.matrix), std::move(eq.rhs));
    // A channel that cannot be solved keeps gain 1, while the other channels and the fall-off
    // stand.
    if (!gains) continue;
    for (size_t i = 0; i < n; ++i)
      model.gains[i][c] = static_cast<float>(std::clamp(std::exp((*gains)[i]), 0.2, 5.0));
  }
  return model;
}

}  // namespace qv::algo
