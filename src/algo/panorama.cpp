// Features, robust motion fits and pair matching of panorama registration.
#include "algo/panorama.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fault.hpp"
#include "base/hash.hpp"

namespace qv::algo {

Point2 camera_to_panorama(const PanoramaTransform& camera, double x, double y) {
  double ex = x - camera.centre_x, ey = y - camera.centre_y;
  const double f = camera.focal;
  if (camera.k1 != 0) {
    const double scale = 1 + camera.k1 * (ex * ex + ey * ey) / (f * f);
    ex *= scale;
    ey *= scale;
  }
  double u = ex, v = ey;
  if (camera.projection == 1) {
    u = f * std::atan2(ex, f);
    v = f * ey / std::hypot(ex, f);
  } else if (camera.projection != 0) {
    u = f * std::atan2(ex, f);
    v = f * std::atan2(ey, std::hypot(ex, f));
  }
  return map_point(camera.matrix, {u, v});
}

std::optional<Point2> unproject_camera_point(const PanoramaTransform& camera, double u, double v) {
  const double f = camera.focal;
  double ex = u, ey = v;
  if (camera.projection != 0) {
    const double a = u / f, b = v / f;
    if (!(std::fabs(a) < 1.55)) return std::nullopt;
    if (camera.projection == 1) {
      ex = f * std::tan(a);
      ey = v / std::cos(a);
    } else {
      if (!(std::fabs(b) < 1.55)) return std::nullopt;
      ex = f * std::tan(a);
      ey = f * std::tan(b) / std::cos(a);
    }
  }
  const double rho = std::hypot(ex, ey);
  if (camera.k1 != 0 && rho > 1e-9) {
    const double k = camera.k1 / (f * f);
    double r = rho;
    for (int step = 0; step < 8; ++step) {
      const double d = 1 + 3 * k * r * r;
      if (!(std::fabs(d) >= 1e-9)) break;
      r -= (r * (1 + k * r * r) - rho) / d;
    }
    if (!std::isfinite(r) || !(r > 0)) return std::nullopt;
    ex *= r / rho;
    ey *= r / rho;
  }
  return Point2{camera.centre_x + ex, camera.centre_y + ey};
}

std::optional<Point2> panorama_to_camera(const PanoramaTransform& camera, double x, double y) {
  const Matrix3& m = camera.matrix;
  const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[2] * m[7] - m[1] * m[8], c02 = m[1] * m[5] - m[2] * m[4];
  const double c10 = m[5] * m[6] - m[3] * m[8], c11 = m[0] * m[8] - m[2] * m[6], c12 = m[2] * m[3] - m[0] * m[5];
  const double c20 = m[3] * m[7] - m[4] * m[6], c21 = m[1] * m[6] - m[0] * m[7], c22 = m[0] * m[4] - m[1] * m[3];
  const double det = m[0] * c00 + m[1] * c10 + m[2] * c20;
  if (!(std::fabs(det) >= 1e-12)) return std::nullopt;
  const double u = (c00 * x + c01 * y + c02) / det, v = (c10 * x + c11 * y + c12) / det;
  const double w = (c20 * x + c21 * y + c22) / det;
  if (!(w > 1e-12)) return std::nullopt;
  return unproject_camera_point(camera, u / w, v / w);
}

std::array<double, 4> camera_panorama_bounds(const PanoramaTransform& camera, double width, double height) {
  constexpr double kMax = std::numeric_limits<double>::max();
  std::array<double, 4> box{kMax, kMax, -kMax, -kMax};
  auto widen = [&](double x, double y) {
    const Point2 p = camera_to_panorama(camera, x, y);
    box[0] = std::min(box[0], p[0]);
    box[1] = std::min(box[1], p[1]);
    box[2] = std::max(box[2], p[0]);
    box[3] = std::max(box[3], p[1]);
  };
  for (int i = 0; i <= 32; ++i) {
    const double t = i / 32.0;
    widen(t * width, 0);
    widen(t * width, height);
    widen(0, t * height);
    widen(width, t * height);
  }
  return box;
}

PanoramaTransform scale_camera(const PanoramaTransform& camera, double s) {
  PanoramaTransform out = camera;
  out.focal *= s;
  out.centre_x *= s;
  out.centre_y *= s;
  out.matrix[2] *= s;
  out.matrix[5] *= s;
  out.matrix[6] /= s;
  out.matrix[7] /= s;
  return out;
}

size_t adjust_params_per_image(MotionKind kind) {
  switch (kind) {
    case MotionKind::Rigid: return 3;
    case MotionKind::Similarity: return 4;
    case MotionKind::Homography: return 8;
    case MotionKind::Translation:
    default: return 2;
  }
}

namespace {

Matrix3 block_matrix(MotionKind kind, const double* b) {
  switch (kind) {
    case MotionKind::Rigid: {
      const double c = std::cos(b[0]), s = std::sin(b[0]);
      return {c, -s, b[1], s, c, b[2], 0, 0, 1};
    }
    case MotionKind::Similarity: return {b[0], -b[1], b[2], b[1], b[0], b[3], 0, 0, 1};
    case MotionKind::Homography: return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], 1};
    case MotionKind::Translation:
    default: return {1, 0, b[0], 0, 1, b[1], 0, 0, 1};
  }
}

}  // namespace

std::vector<PanoramaTransform> unpack_adjust_params(const AdjustProblem& problem, std::span<const double> p) {
  const size_t k = problem.params_per_image;
  QV_ASSERT(p.size() >= problem.free_images.size() * k + (problem.estimate_distortion ? 1 : 0) +
                            (problem.focal_free ? 1 : 0),
            "unpack_adjust_params: parameter vector too short");
  std::vector<PanoramaTransform> cameras(problem.image_count);
  for (size_t i = 0; i < problem.image_count; ++i) {
    PanoramaTransform& c = cameras[i];
    std::optional<Matrix3> m;
    if (i == problem.reference) {
      if (i < problem.placement.size()) m = problem.placement[i];
    } else {
      const auto it = std::find(problem.free_images.begin(), problem.free_images.end(), i);
      if (it != problem.free_images.end())
        m = block_matrix(problem.kind, p.data() + static_cast<size_t>(it - problem.free_images.begin()) * k);
    }
    if (!m) {
      c.projection = kNotPlaced;
      continue;
    }
    c.matrix = *m;
    c.focal = problem.focal_free ? std::exp(p.back()) : problem.focal;
    const auto size = i < problem.image_sizes.size() ? problem.image_sizes[i] : std::array<double, 2>{0, 0};
    c.centre_x = size[0] / 2;
    c.centre_y = size[1] / 2;
    c.k1 = problem.estimate_distortion ? p[problem.free_images.size() * k] : 0;
    c.projection = problem.projection;
  }
  return cameras;
}

std::vector<double> adjust_residuals(const AdjustProblem& problem, std::span<const double> p) {
  const std::vector<PanoramaTransform> cameras = unpack_adjust_params(problem, p);
  std::vector<double> out;
  for (const CorrespondenceSet& set : problem.correspondences) {
    if (set.a >= cameras.size() || set.b >= cameras.size()) continue;
    const PanoramaTransform& ca = cameras[set.a];
    const PanoramaTransform& cb = cameras[set.b];
    if (ca.projection == kNotPlaced || cb.projection == kNotPlaced) continue;
    const size_t n = std::min(set.points_a.size(), set.points_b.size());
    for (size_t j = 0; j < n; ++j) {
      const Point2 pa = camera_to_panorama(ca, set.points_a[j][0], set.points_a[j][1]);
      const Point2 pb = camera_to_panorama(cb, set.points_b[j][0], set.points_b[j][1]);
      out.push_back(pa[0] - pb[0]);
      out.push_back(pa[1] - pb[1]);
    }
  }
  if (problem.estimate_distortion) out.push_back(20 * p[problem.free_images.size() * problem.params_per_image]);
  if (problem.focal_free) out.push_back(2 * (p.back() - std::log(problem.focal)));
  return out;
}

std::vector<double> initial_adjust_params(std::span<const size_t> free_images,
                                          std::span<const std::optional<Matrix3>> placements, MotionKind kind) {
  std::vector<double> out;
  for (size_t i : free_images) {
    if (i >= placements.size() || !placements[i]) continue;
    Matrix3 h = *placements[i];
    const double last = h[8];
    for (double& e : h) e /= last;
    switch (kind) {
      case MotionKind::Rigid: out.insert(out.end(), {std::atan2(h[3], h[0]), h[2], h[5]}); break;
      case MotionKind::Similarity: out.insert(out.end(), {h[0], h[3], h[2], h[5]}); break;
      case MotionKind::Homography: out.insert(out.end(), h.begin(), h.begin() + 8); break;
      case MotionKind::Translation:
      default: out.insert(out.end(), {h[2], h[5]}); break;
    }
  }
  return out;
}

std::vector<double> adjust_jacobian_column(const AdjustProblem& problem, std::span<const double> p, size_t j) {
  QV_ASSERT(j < p.size(), "adjust_jacobian_column: no such parameter");
  std::vector<double> q(p.begin(), p.end());
  const double delta = (std::fabs(p[j]) + 1) * 1e-6;
  q[j] = p[j] + delta;
  const std::vector<double> up = adjust_residuals(problem, q);
  q[j] = p[j] - delta;
  const std::vector<double> down = adjust_residuals(problem, q);
  std::vector<double> column(up.size());
  for (size_t r = 0; r < up.size(); ++r) column[r] = (up[r] - down[r]) / (2 * delta);
  return column;
}

size_t motion_sample_size(MotionKind kind) {
  switch (kind) {
    case MotionKind::Rigid:
    case MotionKind::Similarity: return 2;
    case MotionKind::Homography: return 4;
    case MotionKind::Translation:
    default: return 1;
  }
}

float panorama_min_distance(size_t width, size_t height) {
  const float d = static_cast<float>(std::max(width, height)) / 70.0f;
  return std::clamp(d, 3.0f, 20.0f);
}

ImageFeatures extract_panorama_features(uint32_t width, uint32_t height, std::span<const float> plane,
                                        std::span<const uint8_t> mask, uint32_t max_count) {
  ImageFeatures out;
  out.width = width;
  out.height = height;
  const std::vector<Keypoint> keys =
      detect_corners(width, height, plane, max_count, panorama_min_distance(width, height), mask);
  out.descriptors = describe_keypoints(width, height, plane, keys, false);
  out.keypoints.reserve(keys.size());
  for (const Keypoint& k : keys) out.keypoints.push_back({static_cast<double>(k.x), static_cast<double>(k.y)});
  return out;
}

std::vector<uint32_t> inlier_test(const Matrix3& model, std::span<const Point2> first,
                                  std::span<const Point2> second, double threshold) {
  std::vector<uint32_t> out;
  const size_t n = std::min(first.size(), second.size());
  for (size_t i = 0; i < n; ++i) {
    const Point2 p = map_point(model, first[i]);
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;
    if (std::hypot(p[0] - second[i][0], p[1] - second[i][1]) <= threshold) out.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

std::optional<RansacResult> ransac_motion_model(MotionKind kind, std::span<const Point2> first,
                                                std::span<const Point2> second, uint32_t iterations,
                                                double threshold, uint64_t seed) {
  const size_t n = std::min(first.size(), second.size());
  const size_t s = motion_sample_size(kind);
  if (n < s) return std::nullopt;
  uint64_t state = seed ^ 0x5EED0FA1ull;
  auto draw = [&state, n] {
    const uint64_t z = base::splitmix64(state);
    state += 0x9e3779b97f4a7c15ull;
    return static_cast<size_t>(z % n);
  };
  std::optional<RansacResult> best;
  std::vector<size_t> sample;
  std::vector<Point2> from(s), to(s);
  for (uint32_t trial = 0; trial < std::max(iterations, 1u); ++trial) {
    sample.clear();
    if (n == s) {
      for (size_t i = 0; i < s; ++i) sample.push_back(i);
    } else {
      while (sample.size() < s) {
        const size_t i = draw();
        if (std::find(sample.begin(), sample.end(), i) == sample.end()) sample.push_back(i);
      }
    }
    for (size_t k = 0; k < s; ++k) {
      from[k] = first[sample[k]];
      to[k] = second[sample[k]];
    }
    const auto model = fit_motion_model(kind, from, to);
    if (!model) continue;
    std::vector<uint32_t> inliers = inlier_test(*model, first.first(n), second.first(n), threshold);
    if (!best || inliers.size() > best->inliers.size()) best = RansacResult{*model, std::move(inliers)};
  }
  if (!best || best->inliers.size() < s) return std::nullopt;
  std::vector<Point2> in_first, in_second;
  in_first.reserve(best->inliers.size());
  in_second.reserve(best->inliers.size());
  for (uint32_t i : best->inliers) {
    in_first.push_back(first[i]);
    in_second.push_back(second[i]);
  }
  const Matrix3 refit = fit_motion_model(kind, in_first, in_second).value_or(best->model);
  std::vector<uint32_t> refit_inliers = inlier_test(refit, first.first(n), second.first(n), threshold);
  if (refit_inliers.size() < best->inliers.size()) return best;
  return RansacResult{refit, std::move(refit_inliers)};
}

std::optional<std::pair<uint32_t, uint32_t>> match_descriptor(std::span<const BinaryDescriptor> queries,
                                                               uint32_t query,
                                                               std::span<const BinaryDescriptor> train, float ratio) {
  if (train.empty() || query >= queries.size()) return std::nullopt;
  const BinaryDescriptor& q = queries[query];
  uint32_t best = UINT32_MAX, second = UINT32_MAX;
  size_t best_index = 0;
  for (size_t i = 0; i < train.size(); ++i) {
    const uint32_t d = hamming_distance(q, train[i]);
    if (d < best) {
      second = best;
      best = d;
      best_index = i;
    } else if (d < second) {
      second = d;
    }
  }
  if (best >= 81) return std::nullopt;
  if (second != UINT32_MAX && static_cast<float>(best) > static_cast<float>(second) * ratio) return std::nullopt;
  // Mutual best: the query must be the nearest of all queries to its train descriptor (lowest index on ties).
  uint32_t back = UINT32_MAX;
  size_t back_index = 0;
  for (size_t i = 0; i < queries.size(); ++i) {
    const uint32_t d = hamming_distance(queries[i], train[best_index]);
    if (d < back) {
      back = d;
      back_index = i;
    }
  }
  if (back_index != query) return std::nullopt;
  return std::pair{query, static_cast<uint32_t>(best_index)};
}

std::vector<std::pair<uint32_t, uint32_t>> match_descriptors(std::span<const BinaryDescriptor> queries,
                                                             std::span<const BinaryDescriptor> train, float ratio) {
  std::vector<std::optional<std::pair<uint32_t, uint32_t>>> slots(queries.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, queries.size(), 8), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i < r.end(); ++i) slots[i] = match_descriptor(queries, static_cast<uint32_t>(i), train, ratio);
  });
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (const auto& s : slots)
    if (s) out.push_back(*s);
  return out;
}

double pair_inlier_threshold(size_t width, size_t height) {
  return std::clamp(static_cast<double>(std::max(width, height)) / 300.0, 1.5, 4.0);
}

std::optional<PairMatches> match_image_pair(std::span<const ImageFeatures> features, size_t a, size_t b) {
  if (a >= features.size() || b >= features.size()) return std::nullopt;
  const ImageFeatures& fa = features[a];
  const ImageFeatures& fb = features[b];
  if (fa.keypoints.size() < 6 || fb.keypoints.size() < 6) return std::nullopt;
  const auto matches = match_descriptors(fb.descriptors, fa.descriptors, 0.8f);
  if (matches.size() < 8) return std::nullopt;
  std::vector<Point2> source, target;
  source.reserve(matches.size());
  target.reserve(matches.size());
  for (const auto& [q, t] : matches) {
    if (q >= fb.keypoints.size() || t >= fa.keypoints.size()) return std::nullopt;
    source.push_back(fb.keypoints[q]);
    target.push_back(fa.keypoints[t]);
  }
  const double threshold = pair_inlier_threshold(fa.width, fa.height);
  const auto fit = ransac_motion_model(MotionKind::Homography, source, target, 1200, threshold, 131 * a + b);
  if (!fit) return std::nullopt;
  const size_t n = fit->inliers.size();
  if (n < 10 || static_cast<double>(n) < 0.3 * static_cast<double>(matches.size()) + 8.0) return std::nullopt;
  PairMatches out;
  out.a = a;
  out.b = b;
  out.homography = fit->model;
  for (uint32_t i : fit->inliers) {
    out.points_a.push_back(target[i]);
    out.points_b.push_back(source[i]);
  }
  return out;
}

std::vector<ImageFeatures> extract_features_parallel(std::span<const FeatureImage> images, uint32_t max_count) {
  std::vector<ImageFeatures> out(images.size());
  tbb::parallel_for(size_t{0}, images.size(), [&](size_t i) {
    const FeatureImage& im = images[i];
    out[i] = extract_panorama_features(static_cast<uint32_t>(im.width), static_cast<uint32_t>(im.height), im.plane,
                                       im.mask, max_count);
  });
  return out;
}

std::vector<PairMatches> match_all_pairs(std::span<const ImageFeatures> features) {
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t a = 0; a < features.size(); ++a)
    for (size_t b = a + 1; b < features.size(); ++b) pairs.emplace_back(a, b);
  std::vector<std::optional<PairMatches>> slots(pairs.size());
  tbb::parallel_for(size_t{0}, pairs.size(),
                    [&](size_t i) { slots[i] = match_image_pair(features, pairs[i].first, pairs[i].second); });
  std::vector<PairMatches> out;
  for (auto& s : slots)
    if (s) out.push_back(std::move(*s));
  return out;
}

}  // namespace qv::algo
