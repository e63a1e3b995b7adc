// Cost of the canvas rotation command on a large layered document: every tile of ten full 8k x 8k RGBA
// layers is rebuilt turned, then committed as one undo step. The peer turns the same ten images with
// OpenCV's rotate, one after the other, each on as many threads as ours (rotate runs on one thread
// whatever it is given, so each image goes by row bands side by side, a band of rows turning into a
// band of columns). Both rows name both sides' thread counts (support/thread_pair.hpp).
#include "commands/image/canvas_turn.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstring>

#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/big_layers.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;
constexpr int kLayers = 10;

using qv::bench::full_layer;

void BM_RotateCanvas90(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(state.range(0)));
  doc::Document d = doc::new_document("bench", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < kLayers; ++i) d.layers.push_back(full_layer(kSide, i));
  engine::Engine e = engine::new_engine();
  engine::add_document(e, std::move(d));
  const bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = commands::rotate_flip_canvas(e, "Rotate Canvas", 3);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    // Keep one step in the history so the previous document is freed outside the timing.
    e.slots[0].history.undo.clear();
    state.ResumeTiming();
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * kLayers * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_RotateCanvas90)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_OpenCvRotate90(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  std::vector<cv::Mat> src, dst;
  for (int i = 0; i < kLayers; ++i) {
    src.emplace_back(kSide, kSide, CV_8UC4, cv::Scalar(i, 2 * i, 3 * i, 255));
    dst.emplace_back(kSide, kSide, CV_8UC4);
  }
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    for (int i = 0; i < kLayers; ++i)
      bench::for_row_bands(kSide, 4 * threads, [&](int32_t y0, int32_t y1) {
        // Rows y0..y1 of the source are columns kSide - y1 .. kSide - y0 of the clockwise turn.
        cv::Mat band = dst[i].colRange(kSide - y1, kSide - y0);
        cv::rotate(src[i].rowRange(y0, y1), band, cv::ROTATE_90_CLOCKWISE);
      });
    benchmark::DoNotOptimize(dst.data());
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * kLayers * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_OpenCvRotate90)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
