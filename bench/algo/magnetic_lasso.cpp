// The Magnetic Lasso's per-move work on a 4096 x 4096 picture: a dark disc of radius 1500 with a soft
// rim on a textured ground. The grey map is made once per outline; each pointer move searches the live
// segment from the anchor on the rim to the pointer a stretch further along it, steered by the
// pointer's trail, within the width-10 corridor: 40 pixels (about as long as the default Frequency
// lets a segment grow at 100 % zoom), and 150 and 400 pixels (automatic anchors off). The peer is
// OpenCV's intelligent scissors: its features once per outline, its whole-image path map once per
// anchor, and its contour back from the pointer at each move.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "algo/scissors.hpp"
#include "support/thread_pair.hpp"

#if QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc/segmentation.hpp>
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 4096;
constexpr int kThreads = 8;
constexpr double kRadius = 1500;
constexpr float kWidth = 10, kContrast = 0.1f;

// RGB bytes of the picture.
const std::vector<uint8_t>& picture() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out(size_t(kSide) * kSide * 3);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        const double d = std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0);
        const double inside = std::clamp((kRadius - d) / 2.0 + 0.5, 0.0, 1.0);
        const double texture = 20.0 * std::sin(x * 0.37) * std::cos(y * 0.23) + double((x * 7 + y * 13) % 17);
        const double v = std::clamp(200.0 - 150.0 * inside + texture, 0.0, 255.0);
        uint8_t* p = out.data() + (size_t(y) * kSide + size_t(x)) * 3;
        p[0] = uint8_t(v), p[1] = uint8_t(v * 0.9), p[2] = uint8_t(v * 0.8);
      }
    return out;
  }();
  return bytes;
}

// The point on the rim at angle `a` (radians).
std::pair<float, float> rim(double a) {
  return {float(kSide / 2.0 + kRadius * std::cos(a)), float(kSide / 2.0 + kRadius * std::sin(a))};
}

void BM_gray_map(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  const std::vector<uint8_t>& rgb = picture();
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    algo::LumaImage map = algo::build_luma_image(rgb, kSide, kSide, 3);
    benchmark::DoNotOptimize(map.values.data());
  }
  pair.report(state);
}
BENCHMARK(BM_gray_map)->Unit(benchmark::kMillisecond)->UseRealTime();

// One pointer move: the anchor on the rim, the pointer `state.range(0)` pixels further along it, two
// trail points between; the moves walk round the rim so no two search the same stretch.
void BM_live_segment(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  const algo::LumaImage map = algo::build_luma_image(picture(), kSide, kSide, 3);
  const double step = double(state.range(0)) / kRadius;
  double a = 0;
  size_t points = 0;
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    const auto from = rim(a), to = rim(a + step);
    const std::pair<float, float> trail[] = {rim(a + step / 3), rim(a + 2 * step / 3)};
    const algo::ScissorsPoint anchor{int32_t(std::lround(from.first)), int32_t(std::lround(from.second))};
    const std::vector<algo::ScissorsPoint> live =
        algo::magnetic_lasso_path(map, anchor.x, anchor.y, trail, to.first, to.second, kWidth, kContrast);
    points += live.size();
    benchmark::DoNotOptimize(live.data());
    a += 0.01;
  }
  pair.report(state);
  state.counters["points"] = benchmark::Counter(double(points), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_live_segment)->Arg(40)->Arg(150)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();

#if QV_PEER_OPENCV
cv::Mat opencv_picture() {
  cv::Mat m(kSide, kSide, CV_8UC3, const_cast<uint8_t*>(picture().data()));
  return m.clone();
}

void BM_opencv_scissors_features(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  const cv::Mat image = opencv_picture();
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    cv::segmentation::IntelligentScissorsMB tool;
    tool.setGradientMagnitudeMaxLimit(200);
    tool.applyImage(image);
    benchmark::ClobberMemory();
  }
  pair.report(state);
}
BENCHMARK(BM_opencv_scissors_features)->Unit(benchmark::kMillisecond)->UseRealTime();

// Its map from an anchor covers the whole image: made once per anchor.
void BM_opencv_scissors_map(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  cv::segmentation::IntelligentScissorsMB tool;
  tool.setGradientMagnitudeMaxLimit(200);
  tool.applyImage(opencv_picture());
  double a = 0;
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    const auto from = rim(a);
    tool.buildMap(cv::Point(int(std::lround(from.first)), int(std::lround(from.second))));
    benchmark::ClobberMemory();
    a += 0.01;
  }
  pair.report(state);
}
BENCHMARK(BM_opencv_scissors_map)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Each move then reads the contour back from the pointer.
void BM_opencv_scissors_contour(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  cv::segmentation::IntelligentScissorsMB tool;
  tool.setGradientMagnitudeMaxLimit(200);
  tool.applyImage(opencv_picture());
  const auto from = rim(0);
  tool.buildMap(cv::Point(int(std::lround(from.first)), int(std::lround(from.second))));
  const double step = double(state.range(0)) / kRadius;
  std::vector<cv::Point> contour;
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    const auto to = rim(step);
    tool.getContour(cv::Point(int(std::lround(to.first)), int(std::lround(to.second))), contour);
    benchmark::DoNotOptimize(contour.data());
  }
  pair.report(state);
}
BENCHMARK(BM_opencv_scissors_contour)->Arg(40)->Arg(150)->Arg(400)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
