// The ink trap over a whole 8192 x 8192 CMYK canvas (four f32 inks per pixel, blocks of ink with white
// gaps), at trap widths 1, 8 and 64: its cost should not grow with the width. OpenCV's dilate of the
// same floats by the same square is the peer (it spreads every pixel, inked or not).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#ifdef QV_PEER_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include "algo/trap_inks.hpp"

namespace {

constexpr uint32_t kSide = 8192;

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
  std::vector<float> px = inks();
  for (auto _ : state) {
    state.PauseTiming();
    px = inks();
    state.ResumeTiming();
    qv::algo::trap_inks(px, kSide, kSide, 4, static_cast<uint32_t>(state.range(0)));
    benchmark::DoNotOptimize(px.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_TrapInks)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_OpenCvDilate(benchmark::State& state) {
  cv::Mat src(kSide, kSide, CV_32FC4, const_cast<float*>(inks().data())), dst;
  const int r = static_cast<int>(state.range(0));
  const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, {2 * r + 1, 2 * r + 1});
  for (auto _ : state) {
    cv::dilate(src, dst, square);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_OpenCvDilate)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
