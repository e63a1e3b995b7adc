// The ink trap over a whole 8192 x 8192 CMYK canvas (four f32 inks per pixel, blocks of ink with white
// gaps), at trap widths 1, 8 and 64: its cost should not grow with the width. OpenCV's dilate of the
// same floats by the same square is the peer (it spreads every pixel, inked or not). Both run on 16
// threads and name both sides' counts (support/thread_pair.hpp): dilate runs on one thread whatever
// OpenCV is given, so the peer dilates row bands side by side, each a part of the whole image.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <vector>

#ifdef QV_PEER_OPENCV
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif

#include "algo/trap_inks.hpp"
#include "support/thread_pair.hpp"

namespace {

constexpr uint32_t kSide = 8192;
constexpr int kThreads = 16;

// 64-pixel blocks of one ink each, every fourth block left white.
const std::vector<float>& inks() {
  static const std::vector<float> px = [] {
    std::vector<float> out(size_t{kSide} * kSide * 4, 0.0f);
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        const uint32_t block = (x / 64 + y / 64 * 3) % 4;
        if (block < 3) out[(size_t{y} * kSide + x) * 4 + block] = 0.25f + 0.25f * float(block);
      }
    return out;
  }();
  return px;
}

void BM_TrapInks(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kThreads);
  std::vector<float> px = inks();
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    state.PauseTiming();
    px = inks();
    state.ResumeTiming();
    qv::algo::trap_inks(px, kSide, kSide, 4, static_cast<uint32_t>(state.range(0)));
    benchmark::DoNotOptimize(px.data());
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_TrapInks)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_OpenCvDilate(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  cv::Mat src(kSide, kSide, CV_32FC4, const_cast<float*>(inks().data())), dst(kSide, kSide, CV_32FC4);
  const int r = static_cast<int>(state.range(0));
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, {2 * r + 1, 2 * r + 1});
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    qv::bench::for_row_bands(int32_t{kSide}, 4 * kThreads, [&](int32_t y0, int32_t y1) {
      cv::Mat band = dst.rowRange(y0, y1);
      cv::dilate(src.rowRange(y0, y1), band, square);
    });
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_OpenCvDilate)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
