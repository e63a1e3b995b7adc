// The filter driver over a whole 8192 x 8192 RGBA 8-bit layer: Gaussian blur radius 5 (sigma 5, the
// three-box path) through apply_filter_to_surface with the tile edge the reach gives. The peer does the
// same arithmetic on the same pixels as one CV_8UC4 buffer: the colours premultiplied by alpha, three
// cv::boxFilter passes with our box widths (OpenCV 4.6 has no stackBlur), not the exact 31-tap
// Gaussian, and the alpha divided out again. The Arg is the thread count.
#include "algo/filter_driver.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <random>
#include <vector>

#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/filter_peer_boxes.hpp"
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;
constexpr geom::Rect kImage{0, 0, kSide, kSide};

const std::vector<uint8_t>& pixels() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(size_t{kSide} * kSide * 4);
    std::mt19937 rng(5);
    for (size_t i = 0; i < b.size(); i += 4) {
      const uint32_t v = rng();
      b[i] = static_cast<uint8_t>(v);
      b[i + 1] = static_cast<uint8_t>(v >> 8);
      b[i + 2] = static_cast<uint8_t>(v >> 16);
      b[i + 3] = static_cast<uint8_t>(128 + ((v >> 24) & 127));
    }
    return b;
  }();
  return bytes;
}

const raster::Surface& layer() {
  static const raster::Surface s = [] {
    auto made =
        raster::surface_from_raw({raster::ColorMode::Rgb, raster::SampleType::U8, true}, kImage, pixels());
    return std::move(*made);
  }();
  return s;
}

// Both rows name both sides' thread counts (support/thread_pair.hpp); the peer's box passes go by row
// bands on more than one thread (support/filter_peer_boxes.hpp).
void BM_DriverGaussianBlur5(benchmark::State& state) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  const raster::Surface& src = layer();
  const algo::FilterSpec spec{algo::filters::GaussianBlur{5}};
  const int32_t tile = algo::filter_tile_edge(algo::filter_reach(spec));
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    raster::Surface out = algo::apply_filter_to_surface(src, spec, kImage, kImage, nullptr, tile, kImage);
    benchmark::DoNotOptimize(out.tiles.size());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
BENCHMARK(BM_DriverGaussianBlur5)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
// Our blur of a layer with alpha weighs each colour by its alpha (the layer's alphas vary), so the peer
// premultiplies the pixels before its box passes and divides them out after, as ours does.
void BM_OpenCvThreeBoxBlur5(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const cv::Mat src(kSide, kSide, CV_8UC4, const_cast<uint8_t*>(pixels().data()));
  cv::Mat premultiplied(kSide, kSide, CV_8UC4), a(kSide, kSide, CV_8UC4), b(kSide, kSide, CV_8UC4);
  cv::Mat out(kSide, kSide, CV_8UC4);
  const float sigma = 5.0f;
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cv::cvtColor(src, premultiplied, cv::COLOR_RGBA2mRGBA);
    cv::cvtColor(bench::opencv_three_box_blur(premultiplied, a, b, sigma), out, cv::COLOR_mRGBA2RGBA);
    benchmark::DoNotOptimize(out.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
BENCHMARK(BM_OpenCvThreeBoxBlur5)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The box passes alone over the straight pixels, without the alpha weighting: less work than ours, to
// show what the premultiplying costs the peer.
void BM_OpenCvThreeBoxBlur5_BoxesOnly(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const cv::Mat src(kSide, kSide, CV_8UC4, const_cast<uint8_t*>(pixels().data()));
  cv::Mat a(kSide, kSide, CV_8UC4), b(kSide, kSide, CV_8UC4);
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bench::opencv_three_box_blur(src, a, b, 5.0f).data);
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
BENCHMARK(BM_OpenCvThreeBoxBlur5_BoxesOnly)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
