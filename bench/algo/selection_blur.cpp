// Cost of the selection blurs and the distance-driven expand on one 10k x 10k selection with 16
// threads (Feather at sigma 2, 10 and 500, Smooth of radius 50, Expand 32), each beside the OpenCV
// call that does the same work on the same values, on 16 threads too (the float GaussianBlur and blur
// run on one thread whatever OpenCV is given, so they go by row bands side by side, each band a part of
// the whole image); every pair names both sides' thread counts; and one live-wire segment across a
// 512 x 512 window of an image with edges.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "algo/coverage.hpp"
#include "algo/scissors.hpp"
#include "support/selection_shapes.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

constexpr uint32_t kSide = 10000;
constexpr int kSideI = int(kSide);
constexpr int kThreads = 16;

const std::vector<float>& coverage() {
  static const std::vector<float> c = bench::ellipse_coverage(kSide);
  return c;
}

tbb::global_control threads() {
  return tbb::global_control(tbb::global_control::max_allowed_parallelism, kThreads);
}

void BM_Feather(benchmark::State& state) {
  const auto limit = threads();
  const float radius = 2.0f * float(state.range(0));  // sigma = radius / 2
  const auto& c = coverage();  // built before timing: the first run would otherwise pay for the fixture
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::feather_mask(c, kSide, kSide, radius));
  pair.report(state);
}
BENCHMARK(BM_Feather)->Arg(2)->Arg(10)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Smooth(benchmark::State& state) {
  const auto limit = threads();
  const auto& c = coverage();
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::smooth_mask(c, kSide, kSide, 50.0f));
  pair.report(state);
}
BENCHMARK(BM_Smooth)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Expand(benchmark::State& state) {
  const auto limit = threads();
  const auto& c = coverage();
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) benchmark::DoNotOptimize(algo::expand_mask(c, kSide, kSide, 32.0f));
  pair.report(state);
}
BENCHMARK(BM_Expand)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bright blocks on a ramp, so the window holds edges in both directions.
const algo::LumaImage& edges() {
  static const algo::LumaImage im = [] {
    algo::LumaImage l{std::vector<float>(1024 * 1024), 1024, 1024};
    for (size_t y = 0; y < 1024; ++y)
      for (size_t x = 0; x < 1024; ++x)
        l.values[y * 1024 + x] = float((x + y) / 16 % 64) + (((x / 96) + (y / 96)) % 2 ? 150.0f : 0.0f);
    return l;
  }();
  return im;
}

void BM_LiveWire(benchmark::State& state) {
  // A diagonal trail from the anchor to the pointer whose corridor (width 250) fills a 512 x 512 window.
  std::vector<std::pair<float, float>> trail;
  for (int i = 1; i < 10; ++i) trail.emplace_back(float(300 + 26 * i), float(300 + 26 * i));
  const algo::LumaImage& im = edges();
  for (auto _ : state)
    benchmark::DoNotOptimize(algo::magnetic_lasso_path(im, 300, 300, trail, 560.0f, 560.0f, 124.0f, 0.1f));
}
BENCHMARK(BM_LiveWire)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
// `filter(band_of_the_coverage, band_of_the_result)` over 4 row bands per thread side by side.
template <class Filter>
void peer_filter_by_bands(benchmark::State& state, const Filter& filter) {
  cv::setNumThreads(kThreads);
  const cv::Mat src(kSideI, kSideI, CV_32F, const_cast<float*>(coverage().data()));
  cv::Mat dst(kSideI, kSideI, CV_32F);
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state)
    bench::for_row_bands(kSideI, 4 * kThreads, [&](int32_t y0, int32_t y1) {
      cv::Mat band = dst.rowRange(y0, y1);
      filter(src.rowRange(y0, y1), band);
    });
  pair.report(state);
}

void BM_PeerGaussianBlur(benchmark::State& state) {
  const double sigma = double(state.range(0));
  peer_filter_by_bands(state, [sigma](const cv::Mat& in, cv::Mat& out) {
    cv::GaussianBlur(in, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
  });
}
BENCHMARK(BM_PeerGaussianBlur)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerBoxBlur(benchmark::State& state) {
  peer_filter_by_bands(state, [](const cv::Mat& in, cv::Mat& out) {
    cv::blur(in, out, cv::Size(101, 101), cv::Point(-1, -1), cv::BORDER_REPLICATE);
  });
}
BENCHMARK(BM_PeerBoxBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerDistanceTransform(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const cv::Mat src(kSideI, kSideI, CV_32F, const_cast<float*>(coverage().data()));
  cv::Mat unseeded;
  cv::threshold(src, unseeded, 0.5, 255, cv::THRESH_BINARY_INV);  // distance to the seeds (>= 0.5)
  unseeded.convertTo(unseeded, CV_8U);
  cv::Mat dst;
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) cv::distanceTransform(unseeded, dst, cv::DIST_L2, cv::DIST_MASK_PRECISE);
  pair.report(state);
}
BENCHMARK(BM_PeerDistanceTransform)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
