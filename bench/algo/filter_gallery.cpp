// The filter gallery end to end through apply_filter_to_surface over an opaque RGBA 8-bit layer. The
// Arg of the effect runs is the thread count: 1 is the serial reference of the same effect. The box
// mean runs on one f32 RGB plane of the layer's side, radius 5, on the Arg's threads, beside cv::blur of
// the same plane with the same 11 x 11 box and repeated borders on as many; the box along rows (step
// (1, 0)) beside cv::blur's 11 x 1 box; the Sobel gradient planes of one f32 plane beside two cv::Sobel
// (3 x 3, scaled by 1 / 8, repeated borders), one thread each. The rows read against a peer name both
// sides' thread counts (support/thread_pair.hpp).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "algo/filter_driver.hpp"
#include "algo/gallery_effects.hpp"
#include "algo/gallery_render.hpp"
#include "support/bench_surfaces.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

int32_t side() {
  static const int32_t s = [] {
    const char* v = std::getenv("QV_BENCH_SIDE");
    const int n = v ? std::atoi(v) : 8192;
    return std::max(256, n / 256 * 256);
  }();
  return s;
}

geom::Rect image() { return {0, 0, side(), side()}; }

const raster::Surface& layer() {
  static const raster::Surface s = bench::full_rgba8_surface(side(), 4);
  return s;
}

algo::FilterSpec one_effect(const char* id) {
  return {algo::filters::FilterGallery{{algo::gallery_effect_defaults(*algo::gallery_effect_from_name(id))}}};
}

void run_driver(benchmark::State& state, const algo::FilterSpec& spec) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                  static_cast<size_t>(state.range(0)));
  const raster::Surface& src = layer();
  const int32_t tile = algo::filter_tile_edge(algo::filter_reach(spec));
  for (auto _ : state) {
    raster::Surface out = algo::apply_filter_to_surface(src, spec, image(), image(), nullptr, tile, image());
    benchmark::DoNotOptimize(out.tiles.size());
  }
  state.SetItemsProcessed(state.iterations() * image().area());
}

void BM_GalleryDryBrush8k(benchmark::State& state) { run_driver(state, one_effect("dryBrush")); }
BENCHMARK(BM_GalleryDryBrush8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_GalleryCutout8k(benchmark::State& state) { run_driver(state, one_effect("cutout")); }
BENCHMARK(BM_GalleryCutout8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_GalleryWatercolor8k(benchmark::State& state) { run_driver(state, one_effect("watercolor")); }
BENCHMARK(BM_GalleryWatercolor8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_GalleryStainedGlass8k(benchmark::State& state) { run_driver(state, one_effect("stainedGlass")); }
BENCHMARK(BM_GalleryStainedGlass8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_GalleryTexturizer8k(benchmark::State& state) { run_driver(state, one_effect("texturizer")); }
BENCHMARK(BM_GalleryTexturizer8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<float>& rgb_plane() {
  static const std::vector<float> plane = [] {
    std::vector<float> p(size_t(side()) * side() * 3);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (float& v : p) v = d(rng);
    return p;
  }();
  return plane;
}

constexpr uint32_t kBoxRadius = 5;

// Arg: threads, as the cv::blur row of the same Arg.
void BM_GalleryBoxBlur(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  std::vector<float> work = rgb_plane();
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(rgb_plane().begin(), rgb_plane().end(), work.begin());
    state.ResumeTiming();
    algo::box_mean_interleaved(work, static_cast<uint32_t>(side()), static_cast<uint32_t>(side()), 3, kBoxRadius);
    benchmark::DoNotOptimize(work.data());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_GalleryBoxBlur)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_OpenCvBlurReplicate(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  cv::setNumThreads(threads);
  const cv::Mat src(side(), side(), CV_32FC3, const_cast<float*>(rgb_plane().data()));
  cv::Mat dst(side(), side(), CV_32FC3);
  const int box = 2 * static_cast<int>(kBoxRadius) + 1;
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    if (threads == 1) {
      cv::blur(src, dst, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    } else {
      // cv::blur of a float image runs on one thread whatever it is given: on N threads each of 4N row
      // bands is blurred as a part of the whole (the rows beyond a band are read from the image, the
      // border repeated only at the image's own edges), the bands side by side.
      bench::for_row_bands(side(), 4 * threads, [&](int32_t y0, int32_t y1) {
        cv::Mat out = dst.rowRange(y0, y1);
        cv::blur(src.rowRange(y0, y1), out, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_REPLICATE);
      });
    }
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_OpenCvBlurReplicate)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif


void BM_DirectionalBoxBlur(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
  std::vector<float> work = rgb_plane();
  const bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(rgb_plane().begin(), rgb_plane().end(), work.begin());
    state.ResumeTiming();
    algo::directional_box_blur(work, 3, static_cast<uint32_t>(side()), static_cast<uint32_t>(side()), 1, 0, kBoxRadius);
    benchmark::DoNotOptimize(work.data());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_DirectionalBoxBlur)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<float>& grey_plane() {
  static const std::vector<float> plane = [] {
    std::vector<float> p(size_t(side()) * side());
    for (size_t i = 0; i < p.size(); ++i) p[i] = rgb_plane()[3 * i];
    return p;
  }();
  return plane;
}

void BM_GradientPlanes(benchmark::State& state) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
  const std::vector<float>& plane = grey_plane();
  // One call before the timing, as the peer makes: a process's first planes take the kernel's fresh huge
  // pages, which on a virtual machine that hands freed memory back to its host fault there too (1 to
  // 2 s for the two planes here, against 40 to 60 ms a call after).
  benchmark::DoNotOptimize(algo::sobel_gradients(plane, static_cast<uint32_t>(side()), static_cast<uint32_t>(side())));
  const bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    auto planes = algo::sobel_gradients(plane, static_cast<uint32_t>(side()), static_cast<uint32_t>(side()));
    benchmark::DoNotOptimize(planes.first.data());
    benchmark::DoNotOptimize(planes.second.data());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_GradientPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
void BM_OpenCvBlurRows(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat src(side(), side(), CV_32FC3, const_cast<float*>(rgb_plane().data()));
  cv::Mat dst(side(), side(), CV_32FC3);
  const int box = 2 * static_cast<int>(kBoxRadius) + 1;
  const bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    cv::blur(src, dst, cv::Size(box, 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_OpenCvBlurRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvTwoSobel(benchmark::State& state) {
  cv::setNumThreads(1);
  const cv::Mat src(side(), side(), CV_32FC1, const_cast<float*>(grey_plane().data()));
  cv::Mat gx, gy;
  cv::Sobel(src, gx, CV_32F, 1, 0, 3, 0.125, 0, cv::BORDER_REPLICATE);  // its outputs made before the timing
  cv::Sobel(src, gy, CV_32F, 0, 1, 3, 0.125, 0, cv::BORDER_REPLICATE);
  const bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    cv::Sobel(src, gx, CV_32F, 1, 0, 3, 0.125, 0, cv::BORDER_REPLICATE);
    cv::Sobel(src, gy, CV_32F, 0, 1, 3, 0.125, 0, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(gx.data);
    benchmark::DoNotOptimize(gy.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * image().area());
}
BENCHMARK(BM_OpenCvTwoSobel)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
