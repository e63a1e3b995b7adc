// Blur and sharpen kernels over a 4096 x 4096 straight-alpha RGBA float image (16.8 Mpx, 268 MB).
// "whole" hands the kernel the full image as one tile (the large Gaussian runs its own nested
// parallel loops; the convolution stays on the calling thread); "tiled" cuts it the way the filter
// driver does (side 2 x margin + 63 rounded down to 64, at least 256; each tile read with its margin)
// and runs the tiles on the pool. Peers do the same arithmetic on CV_32FC4: above radius 4 our
// Gaussian is three box passes per direction, so its peer is three cv::boxFilter passes with the same
// box widths (OpenCV 4.6 has no stackBlur); at radius 4 and below, and in the unsharp mask at every
// radius, we convolve with the exact kernel, so the peer is cv::GaussianBlur with the same kernel
// length (2 ceil(3 sigma) + 1 taps), followed by addWeighted for the unsharp mask.
// Thread counts are the Arg: 1 or 16. The plane blur of other subsystems is timed on its own.
#include "algo/filter_kernels.hpp"

#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cmath>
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

constexpr int32_t kSide = 4096;
constexpr geom::Rect kImage{0, 0, kSide, kSide};

int32_t margin_for(float sigma) {
  return static_cast<int32_t>(std::ceil(3.0f * sigma)) + 1;
}

// The image grown by the largest margin benched, so the whole-image run reads real pixels around it.
const algo::SourceRegion& source() {
  static const algo::SourceRegion src = [] {
    const int32_t m = margin_for(10.0f);
    algo::SourceRegion r{{}, {-m, -m, kSide + m, kSide + m}, 4};
    r.samples.resize(r.rect.area() * 4);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    for (size_t i = 0; i < r.samples.size(); ++i) r.samples[i] = (i % 4 == 3) ? 0.5f + 0.5f * d(rng) : d(rng);
    return r;
  }();
  return src;
}

template <class Kernel>
void run_whole(benchmark::State& state, Kernel kernel) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  const algo::SourceRegion& src = source();
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(kernel(src, kImage));
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * kImage.area());
}

template <class Kernel>
void run_tiled(benchmark::State& state, int32_t margin, Kernel kernel) {
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(state.range(0)));
  const algo::SourceRegion& src = source();
  const int32_t side = std::clamp((2 * margin + 63) / 64 * 64, 256, 2048);
  std::vector<geom::Rect> tiles;
  for (int32_t y = 0; y < kSide; y += side)
    for (int32_t x = 0; x < kSide; x += side)
      tiles.push_back({x, y, std::min(x + side, kSide), std::min(y + side, kSide)});
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, tiles.size(), 1),
                      [&](const tbb::blocked_range<size_t>& r) {
                        for (size_t i = r.begin(); i != r.end(); ++i) {
                          const geom::Rect& t = tiles[i];
                          const geom::Rect grown{t.x0 - margin, t.y0 - margin, t.x1 + margin, t.y1 + margin};
                          const algo::SourceRegion in{algo::crop_region(src, grown), grown, 4};
                          benchmark::DoNotOptimize(kernel(in, t));
                        }
                      });
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * kImage.area());
}

void BM_gaussian_r10_whole(benchmark::State& state) {
  run_whole(state, [](auto& in, auto& t) { return algo::apply_gaussian_blur(in, t, true, 10.0f); });
}
BENCHMARK(BM_gaussian_r10_whole)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_gaussian_r10_tiled(benchmark::State& state) {
  run_tiled(state, margin_for(10.0f),
            [](auto& in, auto& t) { return algo::apply_gaussian_blur(in, t, true, 10.0f); });
}
BENCHMARK(BM_gaussian_r10_tiled)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Unsharp Mask at amount 100, threshold 0; the second argument is the radius.
void BM_unsharp_whole(benchmark::State& state) {
  const float radius = static_cast<float>(state.range(1));
  run_whole(state,
            [=](auto& in, auto& t) { return algo::apply_unsharp_mask(in, t, true, 100.0f, radius, 0.0f); });
}
BENCHMARK(BM_unsharp_whole)->Args({1, 1})->Args({1, 10})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_unsharp_tiled(benchmark::State& state) {
  const float radius = static_cast<float>(state.range(1));
  run_tiled(state, margin_for(radius),
            [=](auto& in, auto& t) { return algo::apply_unsharp_mask(in, t, true, 100.0f, radius, 0.0f); });
}
BENCHMARK(BM_unsharp_tiled)
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({1, 10})
    ->Args({16, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The path blurs on a 1024 x 1024 tile of the image, one thread: motion at distance 20 (21 bilinear
// samples a pixel) and radial zoom at amount 20 about the image centre.
void BM_motion_blur(benchmark::State& state) {
  const geom::Rect tile{1024, 1024, 2048, 2048};
  const algo::SourceRegion& src = source();
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(algo::apply_motion_blur(src, tile, true, 30.0f, 20.0f));
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * tile.area());
}
BENCHMARK(BM_motion_blur)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_radial_zoom(benchmark::State& state) {
  const geom::Rect tile{1024, 1024, 2048, 2048};
  const algo::FilterContext ctx{kImage, raster::ColorMode::Rgb, true};
  const algo::SourceRegion& src = source();
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state)
    benchmark::DoNotOptimize(algo::apply_radial_blur(src, tile, ctx, 20.0f, true, 0.5f, 0.5f));
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * tile.area());
}
BENCHMARK(BM_radial_zoom)->Unit(benchmark::kMillisecond)->UseRealTime();

// The surface blur at its default radius 5 and threshold 15 on a 512 x 512 tile, one thread.
void BM_surface_blur(benchmark::State& state) {
  const geom::Rect tile{1024, 1024, 1536, 1536};
  const algo::SourceRegion& src = source();
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) benchmark::DoNotOptimize(algo::apply_surface_blur(src, tile, true, 5.0f, 15.0f));
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * tile.area());
}
BENCHMARK(BM_surface_blur)->Unit(benchmark::kMillisecond)->UseRealTime();

// The in-place plane blur on one 4096 x 4096 channel (three f64 box passes per direction through the
// box kernel, calling thread only).
void BM_gaussian_plane(benchmark::State& state) {
  std::vector<float> plane(static_cast<size_t>(kSide) * kSide);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(0.0f, 1.0f);
  for (float& v : plane) v = d(rng);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    algo::gaussian_blur_plane(plane, kSide, kSide, 1, static_cast<float>(state.range(0)));
    benchmark::ClobberMemory();
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
BENCHMARK(BM_gaussian_plane)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_OPENCV
cv::Mat cv_source() {
  const algo::SourceRegion& src = source();
  const cv::Mat grown(src.rect.y1 - src.rect.y0, src.rect.x1 - src.rect.x0, CV_32FC4,
                      const_cast<float*>(src.samples.data()));
  const int32_t m = -src.rect.x0;
  return grown(cv::Rect(m, m, kSide, kSide)).clone();
}

int cv_taps(float sigma) {
  return 2 * static_cast<int>(std::ceil(3.0f * sigma)) + 1;
}

// OpenCV's Gaussian of float images and its weighted sum run on one thread whatever it is given, so on
// more each of 4 row bands a thread filters as a part of the whole image (the rows beyond the band read
// from the image, the border repeated only at the image's own edges): the whole call's values, which
// each row checks before it is timed.
void cv_gaussian(const cv::Mat& src, cv::Mat& dst, float sigma) {
  const int threads = cv::getNumThreads();
  const cv::Size taps(cv_taps(sigma), cv_taps(sigma));
  if (threads <= 1) {
    cv::GaussianBlur(src, dst, taps, sigma, sigma, cv::BORDER_REPLICATE);
    return;
  }
  dst.create(src.size(), src.type());
  bench::for_row_bands(src.rows, 4 * threads, [&](int32_t y0, int32_t y1) {
    cv::Mat band = dst.rowRange(y0, y1);
    cv::GaussianBlur(src.rowRange(y0, y1), band, taps, sigma, sigma, cv::BORDER_REPLICATE);
  });
}

void cv_unsharp(const cv::Mat& src, cv::Mat& blur, cv::Mat& dst, float sigma) {
  cv_gaussian(src, blur, sigma);
  if (cv::getNumThreads() <= 1) {
    cv::addWeighted(src, 2.0, blur, -1.0, 0.0, dst);
    return;
  }
  dst.create(src.size(), src.type());
  bench::for_row_bands(src.rows, 4 * cv::getNumThreads(), [&](int32_t y0, int32_t y1) {
    cv::Mat band = dst.rowRange(y0, y1);
    cv::addWeighted(src.rowRange(y0, y1), 2.0, blur.rowRange(y0, y1), -1.0, 0.0, band);
  });
}

// False, with the row marked as failed, when `banded` (made on the row's threads) differs from the
// same work on one thread.
template <class Work>
bool bands_match(benchmark::State& state, Work work) {
  if (cv::getNumThreads() <= 1) return true;
  cv::Mat banded = work(), whole;
  const int threads = cv::getNumThreads();
  cv::setNumThreads(1);
  whole = work();
  cv::setNumThreads(threads);
  return bench::same_as_whole(state, whole, banded);
}

// The exact Gaussian, as ours runs at radius 4 and below.
void BM_opencv_gaussian_exact(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const float sigma = static_cast<float>(state.range(1));
  const cv::Mat src = cv_source();
  cv::Mat dst;
  if (!bands_match(state, [&] {
        cv::Mat out;
        cv_gaussian(src, out, sigma);
        return out;
      }))
    return;
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cv_gaussian(src, dst, sigma);
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
BENCHMARK(BM_opencv_gaussian_exact)->Args({1, 1})->Args({16, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// Three box passes with our box widths, as our Gaussian runs above radius 4.
void BM_opencv_gaussian_three_box(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const float sigma = static_cast<float>(state.range(1));
  const cv::Mat src = cv_source();
  cv::Mat a, b;
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench::opencv_three_box_blur(src, a, b, sigma).data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
BENCHMARK(BM_opencv_gaussian_three_box)
    ->Args({1, 10})
    ->Args({16, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_unsharp(benchmark::State& state) {
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const float sigma = static_cast<float>(state.range(1));
  const cv::Mat src = cv_source();
  cv::Mat blur, dst;
  if (!bands_match(state, [&] {
        cv::Mat b, out;
        cv_unsharp(src, b, out, sigma);
        return out;
      }))
    return;
  const qv::bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cv_unsharp(src, blur, dst, sigma);
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * kImage.area());
}
BENCHMARK(BM_opencv_unsharp)
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({1, 10})
    ->Args({16, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
