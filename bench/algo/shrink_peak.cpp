// BM_Shrink2Percent20000: the memory a 2 % shrink of a 20000² RGBA8 layer takes at its peak beside the
// output it keeps. Arg 0 is the transform path (algo::warp_surface_projective, bicubic, scale 0.98: no
// pre-shrink at that scale), Arg 1 the Image Size path (resize_surface, bicubic). The counters give the
// resident memory added at the peak, the output's tile bytes, and the difference, which the row holds
// under 64 MiB. One iteration each: the layer alone is 1.5 GiB. Run each Arg in a process of its own
// (--benchmark_filter=resize:0, then resize:1): the tiles the first one frees stay in the tile pool,
// and the second then reuses them without growing the resident size.
#include <benchmark/benchmark.h>

#include "algo/resample.hpp"
#include "support/bench_surfaces.hpp"
#include "support/peak_memory.hpp"

namespace {

using namespace qv;

constexpr int32_t kSide = 20000;
constexpr double kScale = 0.98;

const raster::Surface& layer20k() {
  static const raster::Surface s =
      bench::full_rgba8_surface((kSide + raster::kTileSize - 1) / raster::kTileSize * raster::kTileSize, 9);
  return s;
}

void BM_Shrink2Percent20000(benchmark::State& state) {
  const raster::Surface& src = layer20k();
  const geom::Rect rect{0, 0, kSide, kSide};
  const geom::Matrix3 forward{kScale, 0, 0, 0, kScale, 0, 0, 0, 1};
  double peak_mib = 0, output_mib = 0;
  for (auto _ : state) {
    bench::reset_peak_rss();
    const int64_t before = bench::current_rss_kib();
    raster::Surface out =
        state.range(0) == 0
            ? algo::warp_surface_projective(src, rect, forward, raster::Interpolation::Bicubic)
            : algo::resize_surface(src, kScale, kScale, algo::ResampleMethod::Bicubic, rect);
    peak_mib = double(bench::peak_rss_kib() - before) / 1024;
    output_mib = double(out.tiles.size() * raster::tile_byte_size(out.format)) / (1024.0 * 1024.0);
    benchmark::DoNotOptimize(out);
  }
  state.counters["peak_added_MiB"] = peak_mib;
  state.counters["output_MiB"] = output_mib;
  state.counters["over_output_MiB"] = peak_mib - output_mib;
}
BENCHMARK(BM_Shrink2Percent20000)
    ->ArgName("resize")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
