// Cost of copying the selected pixels of a large layer into the clipboard image. A hard-edged selection
// shares the tiles it covers whole and cuts the border tiles; a soft selection (a horizontal ramp, so no
// tile is uniform) weights the alpha of every pixel. The peer does the same work on one contiguous image
// with OpenCV: a ROI copy, and a ROI multiply by a four-channel weight image (1, 1, 1, coverage).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "commands/clipboard/clipboard.hpp"
#include "doc/document.hpp"
#include "raster/surface.hpp"
#include "support/bench_surfaces.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;
constexpr geom::Rect kArea{100, 100, 8000, 8000};

// Every tile holds its own bytes, so nothing is shared before the copy.
raster::Surface full_surface() {
  return bench::full_rgba8_surface(kSide);
}

raster::Surface selection(bool soft) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  std::vector<float> row(static_cast<size_t>(kArea.width()));
  for (size_t x = 0; x < row.size(); ++x) row[x] = soft ? static_cast<float>(x % 255) / 255.0f : 1.0f;
  std::vector<float> all;
  all.reserve(row.size() * static_cast<size_t>(kArea.height()));
  for (int64_t y = 0; y < kArea.height(); ++y) all.insert(all.end(), row.begin(), row.end());
  (void)raster::write_region_parallel(s, kArea, all);
  return s;
}

// 1 and 16 threads, hard and soft selection.
void copy_cases(benchmark::internal::Benchmark* b) {
  b->Args({1, 0})->Args({16, 0})->Args({1, 1})->Args({16, 1})->ArgNames({"threads", "soft"});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_CopySelection(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(state.range(0)));
  const bool soft = state.range(1) != 0;
  const raster::Surface layer = full_surface();
  const raster::Surface sel = selection(soft);
  const geom::Rect canvas{0, 0, kSide, kSide};
  const bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    engine::Clipboard image = commands::crop_to_selection(layer, &sel, canvas);
    benchmark::DoNotOptimize(image.rect);
    state.PauseTiming();
    image = {};  // tiles freed outside the timing
    state.ResumeTiming();
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArea.area()) * 4);
}
BENCHMARK(BM_CopySelection)->Apply(copy_cases);

#ifdef QV_PEER_OPENCV
// The copy and the multiply run on one thread whatever OpenCV is given, so on N threads they go by 4N
// row bands side by side.
void BM_OpenCvCopySelection(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  const bool soft = state.range(1) != 0;
  cv::Mat src(kSide, kSide, CV_8UC4);
  cv::randu(src, 0, 255);
  const cv::Rect roi(kArea.x0, kArea.y0, static_cast<int>(kArea.width()), static_cast<int>(kArea.height()));
  cv::Mat weight(roi.height, roi.width, CV_8UC4);
  for (int y = 0; y < roi.height; ++y)
    for (int x = 0; x < roi.width; ++x) weight.at<cv::Vec4b>(y, x) = {255, 255, 255, uchar(x % 255)};
  cv::Mat dst(roi.height, roi.width, CV_8UC4);
  const cv::Mat area = src(roi);
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    bench::for_row_bands(roi.height, 4 * threads, [&](int32_t y0, int32_t y1) {
      cv::Mat out = dst.rowRange(y0, y1);
      if (soft)
        cv::multiply(area.rowRange(y0, y1), weight.rowRange(y0, y1), out, 1.0 / 255);
      else
        area.rowRange(y0, y1).copyTo(out);
    });
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kArea.area()) * 4);
}
BENCHMARK(BM_OpenCvCopySelection)->Apply(copy_cases);
#endif

}  // namespace

BENCHMARK_MAIN();
