// Features, robust motion fits and pair matching of panorama registration.
#include "algo/panorama.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "base/hash.hpp"

namespace qv::algo {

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
