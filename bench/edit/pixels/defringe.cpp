// Defringe of width 10 over an 8192 x 8192 RGBA layer holding an opaque disc with a soft edge on a
// transparent ground, with 16 threads: the transparency plane, its distance field, the band of pixels
// within the width recoloured pass by pass and written back. The peer is OpenCV's precise Euclidean
// distance transform of the same plane, the step both share.
#include "edit/pixels/defringe.hpp"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "raster/surface.hpp"
#include "support/thread_pair.hpp"

#if QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;
constexpr int kThreads = 16;
constexpr int32_t kWidth = 10;

// Alpha of the disc at (x, y): opaque inside, fading over two pixels at the rim, 0 outside.
float disc_alpha(int32_t x, int32_t y) {
  const float c = kSide / 2.0f, r = kSide * 0.45f;
  const float d = std::hypot(float(x) + 0.5f - c, float(y) + 0.5f - c);
  return std::clamp((r - d) / 2.0f, 0.0f, 1.0f);
}

raster::Surface cut_out() {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  std::vector<float> band(size_t(kSide) * raster::kTileSize * 4);
  for (int32_t y0 = 0; y0 < kSide; y0 += raster::kTileSize) {
    for (int32_t y = 0; y < raster::kTileSize; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        float* px = band.data() + (size_t(y) * kSide + size_t(x)) * 4;
        px[0] = float(x % 251) / 255.0f, px[1] = float((y0 + y) % 241) / 255.0f, px[2] = 0.5f;
        px[3] = disc_alpha(x, y0 + y);
      }
    (void)raster::write_region(s, {0, y0, kSide, y0 + raster::kTileSize}, band);
  }
  raster::drop_default_tiles(s);
  return s;
}

void BM_defringe_width10(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  raster::Surface layer = cut_out();
  const geom::Rect region{-1, -1, kSide + 1, kSide + 1};
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    auto done = edit::defringe_surface(layer, region, kWidth, nullptr);
    benchmark::DoNotOptimize(done);
  }
  pair.report(state);
}
BENCHMARK(BM_defringe_width10)->Unit(benchmark::kMillisecond)->UseRealTime();

#if QV_PEER_OPENCV
void BM_opencv_distance_transform(benchmark::State& state) {
  cv::setNumThreads(kThreads);
  cv::Mat visible(kSide, kSide, CV_8UC1), distances;
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) visible.at<uint8_t>(y, x) = disc_alpha(x, y) > 0.01f ? 255 : 0;
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    cv::distanceTransform(visible, distances, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    benchmark::DoNotOptimize(distances.data);
  }
  pair.report(state);
}
BENCHMARK(BM_opencv_distance_transform)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
