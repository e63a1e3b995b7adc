// Cost of Free Transform on one full 8k x 8k RGBA layer through the dispatcher, undo step included:
// a quarter turn and a mirror about the canvas centre (whole pixels, moved tile by tile) and a 10
// degree bicubic rotation (resampled), and a bicubic perspective quad. The peers do the same to one
// 8k x 8k image with OpenCV on as many threads: cv::rotate and cv::flip run on one thread whatever they
// are given, so those two go by row bands side by side. The turn and the mirror rows name both sides'
// thread counts (support/thread_pair.hpp).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/bench_surfaces.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;

engine::Engine engine_with_full_layer() {
  raster::Surface s = bench::full_rgba8_surface(kSide);
  doc::Document d = doc::new_document("bench", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  doc::Layer layer = doc::new_layer("Layer 1", std::move(s));
  const doc::LayerId id = layer.id;
  d.layers.push_back(std::move(layer));
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, std::move(d));
  engine::active_slot(e)->active_layer_id = id;
  return e;
}

// The threads the pool runs on under the limits in force.
int pool_threads() {
  return static_cast<int>(
      std::min<size_t>(tbb::this_task_arena::max_concurrency(),
                       tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)));
}

void run_transform(benchmark::State& state, const nlohmann::json& params, bool paired = false) {
  engine::Engine e = engine_with_full_layer();
  const bench::ThreadPair pair(pool_threads(), pool_threads());
  for (auto _ : state) {
    auto r = engine::execute_command(e, "edit.transform", params, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    state.PauseTiming();
    e.slots[0].history.undo.clear();  // the previous document is freed outside the timing
    state.ResumeTiming();
  }
  if (paired) pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kSide} * kSide * 4);
}

void BM_TransformRotate90(benchmark::State& state) {
  run_transform(state, {{"matrix", {0, 1, -1, 0, kSide, 0}}}, true);
}
BENCHMARK(BM_TransformRotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mirror takes its thread count as the argument (0: the pool's default), its peer the same; both
// report the CPU time of all the process's threads.
void BM_TransformFlip(benchmark::State& state) {
  std::optional<tbb::global_control> threads;
  if (state.range(0) > 0)
    threads.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(0)));
  run_transform(state, {{"matrix", {-1, 0, 0, 1, kSide, 0}}}, true);
}
BENCHMARK(BM_TransformFlip)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_TransformRotate10Bicubic(benchmark::State& state) {
  const double t = 10 * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t), h = kSide / 2.0;
  run_transform(state, {{"matrix", {c, s, -s, c, h - c * h + s * h, h - s * h - c * h}}});
}
BENCHMARK(BM_TransformRotate10Bicubic)->Unit(benchmark::kMillisecond)->UseRealTime();

// A perspective quad (the top edge pulled in, the bottom right corner pushed out), bicubic: the layer's
// corners go to these four points in the order top left, top right, bottom right, bottom left.
constexpr double kQuad[4][2] = {{600, 300}, {7600, 100}, {8192, 8000}, {0, 8192}};

void BM_TransformQuadBicubic(benchmark::State& state) {
  nlohmann::json quad = nlohmann::json::array();
  for (const auto& p : kQuad) quad.push_back({p[0], p[1]});
  run_transform(state, {{"quad", quad}, {"interpolation", "bicubic"}});
}
BENCHMARK(BM_TransformQuadBicubic)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
cv::Mat peer_image() {
  return cv::Mat(kSide, kSide, CV_8UC4, cv::Scalar(10, 20, 30, 255));
}

// On OpenCV's default threads, as ours on the pool's: rows y0..y1 of the source are columns
// kSide - y1 .. kSide - y0 of the clockwise turn.
void BM_OpenCvRotate90(benchmark::State& state) {
  const int threads = cv::getNumThreads();
  const cv::Mat src = peer_image();
  cv::Mat dst(kSide, kSide, CV_8UC4);
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    bench::for_row_bands(kSide, 4 * threads, [&](int32_t y0, int32_t y1) {
      cv::Mat band = dst.colRange(kSide - y1, kSide - y0);
      cv::rotate(src.rowRange(y0, y1), band, cv::ROTATE_90_CLOCKWISE);
    });
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_OpenCvRotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvFlip(benchmark::State& state) {
  cv::setNumThreads(state.range(0) > 0 ? static_cast<int>(state.range(0)) : -1);
  const int threads = cv::getNumThreads();
  const cv::Mat src = peer_image();
  cv::Mat dst(kSide, kSide, CV_8UC4);
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    bench::for_row_bands(kSide, 4 * threads, [&](int32_t y0, int32_t y1) {
      cv::Mat band = dst.rowRange(y0, y1);
      cv::flip(src.rowRange(y0, y1), band, 1);
    });
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_OpenCvFlip)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_OpenCvWarpAffineBicubic(benchmark::State& state) {
  const cv::Mat src = peer_image();
  const cv::Mat m = cv::getRotationMatrix2D({kSide / 2.0f, kSide / 2.0f}, -10, 1);
  cv::Mat dst;
  cv::setNumThreads(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    cv::warpAffine(src, dst, m, src.size(), cv::INTER_CUBIC);
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_OpenCvWarpAffineBicubic)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvWarpPerspectiveBicubic(benchmark::State& state) {
  const cv::Mat src = peer_image();
  const cv::Point2f from[4] = {{0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}};
  cv::Point2f to[4];
  for (int i = 0; i < 4; ++i) to[i] = {float(kQuad[i][0]), float(kQuad[i][1])};
  const cv::Mat m = cv::getPerspectiveTransform(from, to);
  cv::Mat dst;
  cv::setNumThreads(16);
  const qv::bench::ThreadPair pair(16, 16);
  for (auto _ : state) {
    cv::warpPerspective(src, dst, m, src.size(), cv::INTER_CUBIC);
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t{kSide} * kSide * 4);
}
BENCHMARK(BM_OpenCvWarpPerspectiveBicubic)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
