// Resampling a clone source through a rotated and scaled mapping: a 1024 × 1024 patch of three floats a
// pixel (no alpha), one thread, against OpenCV's remap with INTER_LINEAR and the same per-pixel source
// positions (the map is built outside the timing); and the identity copy against memcpy.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "commands/paint/clone_source.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 1024;
constexpr uint32_t kChannels = 3;

const raster::PixelRegion& source() {
  static const raster::PixelRegion r = [] {
    raster::PixelRegion p{{}, {0, 0, kSide, kSide}, kChannels};
    // Samples are interleaved, three floats a pixel without padding, which the memcpy and cv::Mat
    // peers rely on.
    p.samples.resize(size_t{kSide} * kSide * kChannels);
    // Values repeat every 256 steps and stay within 0..1: x = 10, y = 20, c = 1 gives 30 + 100 +
    // 70 = 200, stored as about 0.784.
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        for (uint32_t c = 0; c < kChannels; ++c)
          p.px(x, y)[c] = static_cast<float>(((x * 3 + y * 5 + int(c) * 70) % 256) / 255.0);
    return p;
  }();
  return r;
}

// Rotated by 10 degrees and scaled by 90 %, about the centre.
commands::CloneMapping mapping() {
  commands::CloneMapping m;
  const double t = 10 * 0.017453292519943295, s = 0.9;
  // The mapping goes from an output position to a source position, so the scale divides: at 90 %
  // one output pixel steps 1 / 0.9, about 1.11, source pixels.
  m.m = {std::cos(t) / s, -std::sin(t) / s, std::sin(t) / s, std::cos(t) / s};
  m.source = {kSide / 2.0, kSide / 2.0};
  m.anchor = {kSide / 2.0, kSide / 2.0};
  return m;
}

void BM_ClonePatch(benchmark::State& state) {
  const commands::CloneMapping m = mapping();
  // With TBB held to one thread the work stays on the calling thread, so the default CPU time
  // accounts for it.
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    // A new region is returned each round, so its allocation is part of the measured time.
    raster::PixelRegion out =
        commands::resample_clone_patch(source(), {0, 0, kSide, kSide}, m, false, kChannels);
    benchmark::DoNotOptimize(out.samples.data());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_ClonePatch)->Unit(benchmark::kMillisecond);

void BM_ClonePatch_Identity(benchmark::State& state) {
  // The mapping keeps its default values, which serve as the identity here.
  commands::CloneMapping m;
  const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    raster::PixelRegion out =
        commands::resample_clone_patch(source(), {0, 0, kSide, kSide}, m, false, kChannels);
    benchmark::DoNotOptimize(out.samples.data());
  }
  pair.report(state);
}
BENCHMARK(BM_ClonePatch_Identity)->Unit(benchmark::kMillisecond);

void BM_ClonePatch_Peer_memcpy(benchmark::State& state) {
  // Allocated once outside the loop, so a round measures only the copy of 12,582,912 bytes.
  std::vector<float> out(source().samples.size());
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    std::memcpy(out.data(), source().samples.data(), out.size() * sizeof(float));
    benchmark::DoNotOptimize(out.data());
  }
  pair.report(state);
}
BENCHMARK(BM_ClonePatch_Peer_memcpy)->Unit(benchmark::kMillisecond);

#ifdef QV_PEER_OPENCV
void BM_ClonePatch_Peer_remap(benchmark::State& state) {
  // OpenCV has its own thread setting, separate from the TBB cap used above.
  cv::setNumThreads(1);
  const commands::CloneMapping m = mapping();
  // The Mat wraps the source samples without copying them. Its constructor wants a non-const
  // pointer, but remap only reads from `src`; CV_32FC3 must match kChannels.
  cv::Mat src(kSide, kSide, CV_32FC3, const_cast<float*>(source().samples.data()));
  cv::Mat map_x(kSide, kSide, CV_32FC1), map_y(kSide, kSide, CV_32FC1);
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      // The mapping takes pixel centres at +0.5, while remap counts them at whole numbers. Half a
      // pixel is added before and removed after, so an identity mapping would send pixel 7 to 7.5
      // and back to 7.
      const geom::Point q = m.apply({x + 0.5, y + 0.5});
      map_x.at<float>(y, x) = static_cast<float>(q.x - 0.5);
      map_y.at<float>(y, x) = static_cast<float>(q.y - 0.5);
    }
  // remap allocates this on the first round and reuses it afterwards, since size and type stay the
  // same.
  cv::Mat dst;
  const qv::bench::ThreadPair pair(1, 1);
  for (auto _ : state) {
    // The rotated, enlarged footprint reaches past the source's corners; positions out there read
    // as zero.
    cv::remap(src, dst, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    benchmark::DoNotOptimize(dst.data);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
}
BENCHMARK(BM_ClonePatch_Peer_remap)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
