// The extra commands as a user runs them, through the dispatcher of a full engine, each committed as one
// undo step: a centred stroke of width 10 along a 10k x 10k document's selection, and hiding one layer
// of 1,000. The peer does the same pixel work with OpenCV. The fixed turns and mirrors run
// "edit.transform", measured in the free transform benchmark.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "edit/selection/selection.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

engine::Engine engine_with(doc::Document d) {
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, std::move(d));
  return e;
}

void run_command(benchmark::State& state, engine::Engine& e, const char* id, const nlohmann::json& params) {
  for (auto _ : state) {
    auto r = engine::execute_command(e, id, params, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    state.PauseTiming();
    // Keep one step in the history so the previous document is freed outside the timing.
    e.slots[0].history.undo.clear();
    state.ResumeTiming();
  }
}

// Width 10, centred, along a square selection inset by 1000 pixels in a 10k x 10k document.
void BM_Stroke10(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(0)));
  constexpr int32_t side = 10240;
  doc::Document d = doc::new_document("bench", side, side, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("Layer", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  d.selection = edit::new_selection_surface();
  edit::fill_rect_shared(*d.selection, {1000, 1000, side - 1000, side - 1000}, 1.0f);
  engine::Engine e = engine_with(std::move(d));
  const bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  run_command(state, e, "edit.stroke", {{"width", 10}, {"color", "#ff0000"}});
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t{side} * side);
}
BENCHMARK(BM_Stroke10)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HideOneOf1000Layers(benchmark::State& state) {
  doc::Document d = doc::new_document("bench", 512, 512, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < 1000; ++i)
    d.layers.push_back(doc::new_layer("L" + std::to_string(i), raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  const doc::LayerId id = d.layers[500].id;
  engine::Engine e = engine_with(std::move(d));
  bool show = false;
  for (auto _ : state) {
    auto r = engine::execute_command(e, show ? "layer.showLayers" : "layer.hideLayers", {{"layer", id}}, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    show = !show;
  }
}
BENCHMARK(BM_HideOneOf1000Layers)->Unit(benchmark::kMicrosecond);

#ifdef QV_PEER_OPENCV
// The band of a centred width-10 stroke: the mask dilated and eroded by 5 pixels, their difference.
// The three calls run on one thread whatever OpenCV is given, so on N threads they go by 4N row bands
// side by side, each band a part of the whole mask (the rows beyond it read from the mask).
void BM_OpenCvDilateErode(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  constexpr int side = 10240;
  cv::Mat mask(side, side, CV_8UC1, cv::Scalar(0)), grown(side, side, CV_8UC1), shrunk(side, side, CV_8UC1),
      band(side, side, CV_8UC1);
  mask(cv::Rect(1000, 1000, side - 2000, side - 2000)).setTo(255);
  const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, {11, 11});
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    bench::for_row_bands(side, 4 * threads, [&](int32_t y0, int32_t y1) {
      const cv::Mat m = mask.rowRange(y0, y1);
      cv::Mat g = grown.rowRange(y0, y1), s = shrunk.rowRange(y0, y1), b = band.rowRange(y0, y1);
      cv::dilate(m, g, disc);
      cv::erode(m, s, disc);
      cv::subtract(g, s, b);
    });
    benchmark::DoNotOptimize(band.data);
  }
  pair.report(state);
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t{side} * side);
}
BENCHMARK(BM_OpenCvDilateErode)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
