// The panorama merge's pipeline over ten crops (two rows of five, a third of each overlapping its
// neighbours) of one drawn scene, with 16 threads: time, and the resident memory it adds at its peak
// against panorama_memory_bytes, the estimate the merge refuses oversized canvases by. The argument is
// each crop's size in megapixels (24 is the full-size case; the default run uses small crops).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "commands/photo/rizovuzeda.hpp"
#include "edit/layers/panorama_steps.hpp"
#include "raster/surface.hpp"
#include "support/peak_memory.hpp"

namespace {

using namespace qv;

constexpr int kThreads = 16;

// Rectangles of random tones over a mid grey, RGBA 8-bit, written into the crop at (x0, y0).
raster::Surface crop_of_scene(int64_t x0, int64_t y0, uint32_t w, uint32_t h) {
  std::vector<float> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // A hash of the scene cell (32 px blocks) gives every block its own tone; block edges are corners.
      const uint64_t cx = uint64_t(x0 + x) / 32, cy = uint64_t(y0 + y) / 32;
      uint64_t k = cx * 0x9E3779B97F4A7C15ull ^ (cy + 17) * 0xC2B2AE3D27D4EB4Full;
      k ^= k >> 29;
      float* p = px.data() + (size_t{y} * w + x) * 4;
      p[0] = float(k & 255) / 255.0f;
      p[1] = float((k >> 8) & 255) / 255.0f;
      p[2] = float((k >> 16) & 255) / 255.0f;
      p[3] = 1.0f;
    }
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  (void)raster::write_region(s, {0, 0, int32_t(w), int32_t(h)}, px);
  return s;
}

void BM_Rizovuzeda10x24MP(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, kThreads);
  const double mp = double(state.range(0));
  const uint32_t w = uint32_t(std::sqrt(mp * 1e6 * 1.5)), h = uint32_t(w / 1.5);
  commands::RizovuzedaRequest request;
  request.sources.format = {raster::ColorMode::Rgb, raster::SampleType::U8, true};
  request.layout = commands::RizovuzedaLayout::Reposition;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 5; ++col) {
      commands::MergeSource s;
      s.surface = crop_of_scene(int64_t(col) * w * 2 / 3, int64_t(row) * h * 2 / 3, w, h);
      s.width = w;
      s.height = h;
      s.name = "crop";
      request.sources.sources.push_back(std::move(s));
    }
  double estimate = 0, peak = 0;
  for (auto _ : state) {
    bench::reset_peak_rss();
    const int64_t before = bench::current_rss_kib();
    engine::JobProgress progress;
    auto result = commands::run_rizovuzeda_pipeline(request, progress);
    if (!result) {
      state.SkipWithError(result.error().text().c_str());
      return;
    }
    peak = double(bench::peak_rss_kib() - before) * 1024.0;
    const std::vector<uint64_t> areas(10, uint64_t{w} * h);
    estimate = double(edit::panorama_memory_bytes(result->first.width, result->first.height, 3, areas));
    benchmark::DoNotOptimize(result);
  }
  state.counters["peak_MB"] = peak / 1e6;
  state.counters["estimate_MB"] = estimate / 1e6;
  state.counters["peak_over_estimate"] = estimate > 0 ? peak / estimate : 0;
}
BENCHMARK(BM_Rizovuzeda10x24MP)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
