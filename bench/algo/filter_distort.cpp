// Filter kernels over a 4096 x 4096 RGBA image as the tile driver runs them: 256-pixel tiles, each
// reading its rectangle grown by the filter's margin from the f32 image into a SourceRegion and
// writing its samples back, the tiles spread over the pool. The argument is the thread count.
// Median radius 5 runs on 8-bit values (k / 255, as an 8-bit layer arrives) and on continuous floats;
// OpenCV's medianBlur of the same 8-bit image with an 11 x 11 window (our disc of radius 5 holds 97 of
// those 121 pixels) runs beside it when OpenCV is installed, on as many threads (medianBlur runs on one
// thread whatever it is given, so on more it filters row bands side by side); Minimum's round radius 5
// runs beside cv::erode with the same disc and border. The rows name both sides' thread counts
// (support/thread_pair.hpp).
#include <benchmark/benchmark.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "algo/filter_kernels.hpp"
#include "algo/result_buffers_p.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/opencv_bands.hpp"
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 4096;
constexpr int32_t kTile = 256;
constexpr uint32_t kChannels = 4;

// 8-bit values of a smooth picture with grain, so ranks vary as in a photograph.
const std::vector<uint8_t>& bytes() {
  static const std::vector<uint8_t> b = [] {
    std::vector<uint8_t> v(size_t{kSide} * kSide * kChannels);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> grain(-12, 12);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        for (uint32_t c = 0; c < kChannels; ++c) {
          const int base = c == 3 ? 255 : ((x / 7 + y / 5 + int(c) * 40) % 200) + 20;
          v[(size_t{uint32_t(y)} * kSide + x) * kChannels + c] =
              uint8_t(std::clamp(base + grain(rng), 0, 255));
        }
    return v;
  }();
  return b;
}

const std::vector<float>& image(bool continuous) {
  static const std::vector<float> quantised = [] {
    std::vector<float> v(bytes().size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(bytes()[i]) / 255.0f;
    return v;
  }();
  static const std::vector<float> smooth = [] {
    std::vector<float> v(quantised.size());
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> jitter(0.0f, 1.0f / 255.0f);
    for (size_t i = 0; i < v.size(); ++i) v[i] = quantised[i] + jitter(rng);
    return v;
  }();
  return continuous ? smooth : quantised;
}

using TileKernel = std::function<algo::Samples(const algo::SourceRegion&, const geom::Rect&)>;

// One filter pass over the image into `out`, tile by tile on the pool. As in the driver, each thread
// reads its tiles into one input buffer kept for the pass, and written-back results go back to the
// kernels for later tiles, so no tile faults in fresh pages.
void run_tiles(const std::vector<float>& src, std::vector<float>& out, int32_t margin, bool whole,
               const TileKernel& kernel) {
  const int32_t per_row = kSide / kTile;
  algo::SourceRegion shared;
  if (whole) shared = {src, {0, 0, kSide, kSide}, kChannels};
  tbb::enumerable_thread_specific<algo::SourceRegion> inputs;
  tbb::parallel_for(0, per_row * per_row, [&](int t) {
    const geom::Rect tile{(t % per_row) * kTile, (t / per_row) * kTile, (t % per_row + 1) * kTile,
                          (t / per_row + 1) * kTile};
    algo::SourceRegion& local = inputs.local();
    if (!whole) {
      local.rect = {tile.x0 - margin, tile.y0 - margin, tile.x1 + margin, tile.y1 + margin};
      local.channels = kChannels;
      // Zeros only where the tile's margin leaves the image; the rest is copied over.
      const bool inside = local.rect.x0 >= 0 && local.rect.y0 >= 0 && local.rect.x1 <= kSide && local.rect.y1 <= kSide;
      if (inside)
        local.samples.resize(local.rect.area() * kChannels);
      else
        local.samples.assign(local.rect.area() * kChannels, 0.0f);
      const int64_t w = local.rect.width();
      for (int32_t y = std::max(local.rect.y0, 0); y < std::min(local.rect.y1, kSide); ++y) {
        const int32_t x0 = std::max(local.rect.x0, 0), x1 = std::min(local.rect.x1, kSide);
        std::copy_n(src.data() + (size_t(y) * kSide + x0) * kChannels, size_t(x1 - x0) * kChannels,
                    local.samples.data() + ((y - local.rect.y0) * w + (x0 - local.rect.x0)) * kChannels);
      }
    }
    algo::Samples part = kernel(whole ? shared : local, tile);
    for (int32_t j = 0; j < kTile; ++j)
      std::copy_n(part.data() + size_t(j) * kTile * kChannels, size_t{kTile} * kChannels,
                  out.data() + (size_t(tile.y0 + j) * kSide + tile.x0) * kChannels);
    algo::detail::recycle_result_buffer(std::move(part));
  });
  algo::detail::release_result_buffers();
}

void run(benchmark::State& state, bool continuous, int32_t margin, bool whole, const TileKernel& kernel) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
  const std::vector<float>& src = image(continuous);
  std::vector<float> out(src.size());
  const bench::ThreadPair pair(int(state.range(0)), int(state.range(0)));
  for (auto _ : state) {
    run_tiles(src, out, margin, whole, kernel);
    benchmark::DoNotOptimize(out.data());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}

void BM_Median5_8bitValues(benchmark::State& state) {
  run(state, false, 5, false, [](auto& in, auto& t) { return algo::apply_median(in, t, 5.0f, false, 0.0f); });
}
void BM_Median5_FloatValues(benchmark::State& state) {
  run(state, true, 5, false, [](auto& in, auto& t) { return algo::apply_median(in, t, 5.0f, false, 0.0f); });
}
void BM_DustAndScratches5(benchmark::State& state) {
  run(state, false, 5, false, [](auto& in, auto& t) { return algo::apply_median(in, t, 5.0f, true, 10.0f); });
}
void BM_Minimum5_Round(benchmark::State& state) {
  run(state, false, 6, false,
      [](auto& in, auto& t) { return algo::apply_min_max(in, t, 5.0f, false, true); });
}
void BM_Twirl(benchmark::State& state) {
  const algo::FilterContext ctx{{0, 0, kSide, kSide}, raster::ColorMode::Rgb, true};
  run(state, false, 0, true, [ctx](auto& in, auto& t) { return algo::apply_twirl(in, t, ctx, 120.0f); });
}

#ifdef QV_PEER_OPENCV
// On N threads each of 4N row bands is filtered with the 5 rows beyond it that the window reaches and
// keeps its own rows: the same values as the call over the whole image.
void BM_OpenCV_MedianBlur11_8bit(benchmark::State& state) {
  constexpr int32_t kReach = 5;
  const int threads = int(state.range(0));
  cv::setNumThreads(threads);
  const cv::Mat src(kSide, kSide, CV_8UC4, const_cast<uint8_t*>(bytes().data()));
  cv::Mat dst(kSide, kSide, CV_8UC4);
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    if (threads == 1) {
      cv::medianBlur(src, dst, 11);
    } else {
      bench::for_row_bands(kSide, 4 * threads, [&](int32_t y0, int32_t y1) {
        const int32_t top = std::max(0, y0 - kReach), bottom = std::min<int32_t>(kSide, y1 + kReach);
        cv::Mat band;
        cv::medianBlur(src.rowRange(top, bottom), band, 11);
        band.rowRange(y0 - top, y1 - top).copyTo(dst.rowRange(y0, y1));
      });
    }
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_OpenCV_MedianBlur11_8bit)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer of BM_Minimum5_Round: cv::erode of the same f32 RGBA image with our disc of radius 5 as its
// structuring element and zeros beyond the image, as our tiles read there. It runs on one thread
// whatever it is given, so on N threads each of 4N row bands is eroded as a part of the whole image
// (the rows beyond it read from the image): the same values as the call over the whole image, which
// are held to ours before the timing.
void BM_OpenCV_Erode5_Round(benchmark::State& state) {
  const int threads = int(state.range(0));
  cv::setNumThreads(threads);
  const std::vector<float>& pixels = image(false);
  const cv::Mat src(kSide, kSide, CV_32FC4, const_cast<float*>(pixels.data()));
  cv::Mat dst(kSide, kSide, CV_32FC4);
  constexpr int32_t kRadius = 5;
  cv::Mat disc = cv::Mat::zeros(2 * kRadius + 1, 2 * kRadius + 1, CV_8U);
  for (int32_t i = -kRadius; i <= kRadius; ++i) {
    // The half-width of our disc's row at offset i (rank_kernels.cpp, min_max_round).
    const auto half = int32_t(std::floor(std::sqrt(std::max(float(kRadius * kRadius - i * i), 0.0f)) + 0.0001f));
    disc.row(i + kRadius).colRange(kRadius - half, kRadius + half + 1).setTo(1);
  }
  const auto erode = [&] {
    bench::for_row_bands(kSide, 4 * threads, [&](int32_t y0, int32_t y1) {
      cv::Mat band = dst.rowRange(y0, y1);
      cv::erode(src.rowRange(y0, y1), band, disc, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    });
  };
  {
    erode();
    std::vector<float> ours(pixels.size());
    const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
    run_tiles(pixels, ours, 6, false, [](auto& in, auto& t) { return algo::apply_min_max(in, t, 5.0f, false, true); });
    if (std::memcmp(ours.data(), dst.data, ours.size() * sizeof(float)) != 0) {
      state.SkipWithError("cv::erode gives other values than our Minimum: the rows do unlike work");
      return;
    }
  }
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    erode();
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_OpenCV_Erode5_Round)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_Median5_8bitValues)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Median5_FloatValues)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DustAndScratches5)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Minimum5_Round)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Twirl)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
