// Apply Layer Mask's pixel pass: the alpha of an 8192 x 8192 RGBA layer multiplied by an 8-bit mask
// covering all of it, with 16 threads. The peers multiply the same planes with OpenCV on as many
// threads (by row bands): an 8-bit alpha plane by the mask (the same arithmetic) and a four-channel
// image by a four-channel mask (the same bytes moved).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "commands/layer/mask_commands.hpp"
#include "doc/mask.hpp"
#include "raster/surface.hpp"
#include "support/big_layers.hpp"
#include "support/thread_pair.hpp"

#if QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;
constexpr int kThreads = 16;

doc::Mask full_mask() {
  doc::Mask m = doc::new_white_mask();
  std::vector<float> row(static_cast<size_t>(kSide) * 256);
  for (size_t i = 0; i < row.size(); ++i) row[i] = float(i % 251) / 255.0f;
  for (int32_t y = 0; y < kSide; y += 256) (void)raster::write_region(m.surface, {0, y, kSide, y + 256}, row);
  return m;
}

void BM_apply_layer_mask(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  raster::Surface layer = bench::full_rgba8_surface(kSide, 1);
  const doc::Mask mask = full_mask();
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    if (auto refused = commands::multiply_alpha_by_mask(layer, mask, {0, 0, kSide, kSide}, "Apply Layer Mask")) {
      state.SkipWithError(refused->c_str());
      break;
    }
    benchmark::ClobberMemory();
  }
  pair.report(state);
}
BENCHMARK(BM_apply_layer_mask)->Unit(benchmark::kMillisecond)->UseRealTime();

#if QV_PEER_OPENCV
// cv::multiply runs on one thread whatever OpenCV is given, so on kThreads it goes by row bands side
// by side, as our rows run on the pool.
void multiply_by_bands(const cv::Mat& a, const cv::Mat& b, cv::Mat& out) {
  bench::for_row_bands(a.rows, 4 * static_cast<int>(kThreads), [&](int32_t y0, int32_t y1) {
    cv::Mat band = out.rowRange(y0, y1);
    cv::multiply(a.rowRange(y0, y1), b.rowRange(y0, y1), band, 1.0 / 255.0);
  });
}

void BM_opencv_multiply_alpha_plane(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  cv::Mat alpha(kSide, kSide, CV_8UC1, cv::Scalar(200)), mask(kSide, kSide, CV_8UC1, cv::Scalar(128));
  cv::Mat out(kSide, kSide, CV_8UC1);
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    multiply_by_bands(alpha, mask, out);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
}
BENCHMARK(BM_opencv_multiply_alpha_plane)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_opencv_multiply_rgba(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  cv::Mat image(kSide, kSide, CV_8UC4, cv::Scalar(10, 20, 30, 200)),
      mask(kSide, kSide, CV_8UC4, cv::Scalar::all(128));
  cv::Mat out(kSide, kSide, CV_8UC4);
  const bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    multiply_by_bands(image, mask, out);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
}
BENCHMARK(BM_opencv_multiply_rgba)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
