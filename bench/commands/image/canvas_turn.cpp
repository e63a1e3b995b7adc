// Cost of the canvas rotation command on a large layered document: every tile of ten full 8k x 8k RGBA
// layers is rebuilt turned, then committed as one undo step. The peer turns the same ten images with
// OpenCV's rotate, one after the other, each on its own pool.
#include "commands/image/canvas_turn.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstring>

#include "support/big_layers.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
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
  for (auto _ : state) {
    auto r = commands::rotate_flip_canvas(e, "Rotate Canvas", 3);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    // Keep one step in the history so the previous document is freed outside the timing.
    e.slots[0].history.undo.clear();
    state.ResumeTiming();
  }
  state.counters["threads"] = static_cast<double>(state.range(0));
  state.SetBytesProcessed(int64_t(state.iterations()) * kLayers * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_RotateCanvas90)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_OpenCvRotate90(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  std::vector<cv::Mat> src;
  for (int i = 0; i < kLayers; ++i) src.emplace_back(kSide, kSide, CV_8UC4, cv::Scalar(i, 2 * i, 3 * i, 255));
  std::vector<cv::Mat> dst(kLayers);
  for (auto _ : state) {
    for (int i = 0; i < kLayers; ++i) cv::rotate(src[i], dst[i], cv::ROTATE_90_CLOCKWISE);
    benchmark::DoNotOptimize(dst.data());
  }
  state.counters["threads"] = static_cast<double>(state.range(0));
  state.SetBytesProcessed(int64_t(state.iterations()) * kLayers * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_OpenCvRotate90)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
