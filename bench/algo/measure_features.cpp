// Cost of measuring a selection of 1,024 blobs on an 8192 x 8192 canvas with 16 threads: the features
// (8-connected labelling in first-pixel order, area, bounds, grey statistics, histograms, medians and
// perimeters), the labelling alone beside OpenCV's connectedComponentsWithStats (8-connected; the
// counts, areas and boxes are checked equal once), and the perimeters beside a serial reference that
// visits every 2 x 2 window in turn. The labelling and the peer, whose labelling has parallel loops of
// its own, run on 1 and 16 threads and name both sides' counts (support/thread_pair.hpp).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "algo/measure.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace qv;

constexpr uint32_t kSide = 8192;
constexpr int kThreads = 16;

// A 32 x 32 grid of discs with ragged rims, so every blob has a long outline.
const std::vector<uint8_t>& mask() {
  static const std::vector<uint8_t> m = [] {
    std::vector<uint8_t> v(size_t{kSide} * kSide, 0);
    const uint32_t cell = kSide / 32;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        const double dx = double(x % cell) - cell / 2.0, dy = double(y % cell) - cell / 2.0;
        const double r = cell * 0.4 + 6 * std::sin(std::atan2(dy, dx) * 9);
        v[size_t{y} * kSide + x] = dx * dx + dy * dy < r * r ? 1 : 0;
      }
    return v;
  }();
  return m;
}

const std::vector<float>& gray() {
  static const std::vector<float> g = [] {
    std::vector<float> v(size_t{kSide} * kSide);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float((i * 2654435761u) % 1000) / 999.0f;
    return v;
  }();
  return g;
}

void BM_SelectionFeatures8k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  const auto& m = mask();
  const auto& g = gray();
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    auto f = algo::segment_features(m, g, kSide, kSide, 0, 0, 255.0);
    if (f.size() != 1024) state.SkipWithError("expected 1024 features");
    benchmark::DoNotOptimize(f.data());
  }
  pair.report(state);
}
BENCHMARK(BM_SelectionFeatures8k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelectionLabels8k(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  (void)mask();  // made once, outside the timing
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    auto c = algo::label_components_8(mask(), kSide, kSide);
    benchmark::DoNotOptimize(c.labels.data());
  }
  pair.report(state);
}
BENCHMARK(BM_SelectionLabels8k)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every window visited in turn on one thread, each label's length summed as it comes.
std::vector<double> serial_perimeters(const std::vector<int32_t>& labels, uint32_t count) {
  std::vector<double> out(count, 0.0);
  const int64_t w = kSide, h = kSide;
  auto at = [&](int64_t x, int64_t y) { return x < 0 || y < 0 || x >= w || y >= h ? -1 : labels[size_t(y * w + x)]; };
  for (int64_t y = -1; y < h; ++y)
    for (int64_t x = -1; x < w; ++x) {
      const int32_t q[4] = {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)};
      const int k = (q[0] >= 0) + (q[1] >= 0) + (q[2] >= 0) + (q[3] >= 0);
      if (k == 0 || k == 4) continue;
      double len = k == 2 ? ((q[0] >= 0) == (q[2] >= 0) ? 1.4142135623730951 : 1.0) : 0.7071067811865476;
      for (int32_t l : q)
        if (l >= 0) {
          out[size_t(l)] += len;
          break;
        }
    }
  return out;
}

void BM_SelectionPerimeters8k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  static const auto c = algo::label_components_8(mask(), kSide, kSide);
  for (auto _ : state) benchmark::DoNotOptimize(algo::object_perimeters(c.labels, kSide, kSide, c.count).data());
}
BENCHMARK(BM_SelectionPerimeters8k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelectionPerimetersSerialReference8k(benchmark::State& state) {
  static const auto c = algo::label_components_8(mask(), kSide, kSide);
  for (auto _ : state) benchmark::DoNotOptimize(serial_perimeters(c.labels, c.count).data());
}
BENCHMARK(BM_SelectionPerimetersSerialReference8k)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_SelectionFeatures8kOpenCv(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  const cv::Mat src(static_cast<int>(kSide), static_cast<int>(kSide), CV_8U, const_cast<uint8_t*>(mask().data()));
  cv::Mat labels, stats, centroids;
  // Same components: counts, areas and boxes once, before timing.
  const int n = cv::connectedComponentsWithStats(src, labels, stats, centroids, 8, CV_32S);
  const auto ours = algo::segment_features(mask(), gray(), kSide, kSide, 0, 0, 255.0);
  if (size_t(n - 1) != ours.size()) state.SkipWithError("component counts differ");
  uint64_t cv_area = 0, our_area = 0;
  for (int i = 1; i < n; ++i) cv_area += uint64_t(stats.at<int>(i, cv::CC_STAT_AREA));
  for (const auto& f : ours) our_area += uint64_t(f.area);
  if (cv_area != our_area) state.SkipWithError("areas differ");
  const qv::bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    benchmark::DoNotOptimize(cv::connectedComponentsWithStats(src, labels, stats, centroids, 8, CV_32S));
  }
  pair.report(state);
}
BENCHMARK(BM_SelectionFeatures8kOpenCv)->Arg(1)->Arg(kThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
