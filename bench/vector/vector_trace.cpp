// Tracing a 1024 x 1024 coverage image of 300 anti-aliased discs and rings: contours alone, and the
// whole trace with corner detection and fitting. OpenCV's contour finder on the thresholded image is
// the peer for the contour stage (it fits no curves). The peer follows each contour across the whole
// image on one thread (a contour crosses any band, so its call cannot be split soundly): its row runs on
// one thread, and our contour row on 1 and 16 threads reads against it at 1 (support/thread_pair.hpp).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <random>

#include "support/thread_pair.hpp"
#include "vector/coverage.hpp"
#include "vector/trace.hpp"

#ifdef QV_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace qv::vector;

const Rect kRect{0, 0, 1024, 1024};

Subpath circle(double cx, double cy, double r, bool reversed) {
  const double k = 0.5522847498307935 * r;
  Subpath sp{true,
             {Knot{{cx, cy - r}, {cx - k, cy - r}, {cx + k, cy - r}}, Knot{{cx + r, cy}, {cx + r, cy - k}, {cx + r, cy + k}},
              Knot{{cx, cy + r}, {cx + k, cy + r}, {cx - k, cy + r}}, Knot{{cx - r, cy}, {cx - r, cy + k}, {cx - r, cy - k}}}};
  if (reversed) {
    std::reverse(sp.knots.begin(), sp.knots.end());
    for (Knot& kn : sp.knots) std::swap(kn.in_ctrl, kn.out_ctrl);
  }
  return sp;
}

std::vector<float> blobs() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  Path p;
  for (int i = 0; i < 300; ++i) {
    const double x = 20 + 984 * u(rng), y = 20 + 984 * u(rng), r = 4 + 20 * u(rng);
    p.subpaths.push_back(circle(x, y, r, false));
    if (i % 3 == 0) {  // a ring: the hole winds the other way
      Subpath hole = circle(x, y, r * 0.5, true);
      hole.op = SubpathOp::Join;
      p.subpaths.push_back(hole);
    }
  }
  const auto c = path_coverage(p, kRect);
  return {c.begin(), c.end()};
}

void BM_TraceContours(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const auto samples = blobs();
  size_t contours = 0;
  const qv::bench::ThreadPair pair(threads, 1);
  for (auto _ : state) {
    auto c = trace_contours(samples, kRect, 0);
    contours = c.size();
    benchmark::DoNotOptimize(c.data());
  }
  pair.report(state);
  state.counters["contours"] = static_cast<double>(contours);
  state.SetItemsProcessed(state.iterations() * kRect.area());
}
BENCHMARK(BM_TraceContours)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TraceBitmap(benchmark::State& state) {
  const auto samples = blobs();
  const double tolerance = static_cast<double>(state.range(0)) / 10;
  size_t knots = 0;
  for (auto _ : state) {
    Path p = trace_bitmap(samples, kRect, 0, tolerance);
    knots = 0;
    for (const Subpath& sp : p.subpaths) knots += sp.knots.size();
    benchmark::DoNotOptimize(p.subpaths.data());
  }
  state.counters["knots"] = static_cast<double>(knots);
  state.SetItemsProcessed(state.iterations() * kRect.area());
}
BENCHMARK(BM_TraceBitmap)->Arg(1)->Arg(10)->ArgName("tolerance_x10")->Unit(benchmark::kMillisecond);

#ifdef QV_BENCH_OPENCV
void BM_OpenCvFindContours(benchmark::State& state) {
  const auto samples = blobs();
  cv::Mat binary(1024, 1024, CV_8UC1);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) binary.at<uint8_t>(y, x) = samples[static_cast<size_t>(y) * 1024 + x] >= 0.5f ? 255 : 0;
  size_t contours = 0;
  cv::setNumThreads(1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    std::vector<std::vector<cv::Point>> found;
    cv::findContours(binary, found, cv::RETR_LIST, cv::CHAIN_APPROX_NONE);
    contours = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  pair.report(state);
  state.counters["contours"] = static_cast<double>(contours);
  state.SetItemsProcessed(state.iterations() * kRect.area());
}
BENCHMARK(BM_OpenCvFindContours)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
