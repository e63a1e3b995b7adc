// BM_LensCorrection8k: the lens render of an 8192² RGBA8 layer through the generic 24 mm profile with
// fringe and vignette sliders and a 2° turn, with all threads and with one (the serial reference).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "commands/correct/lens_commands.hpp"
#include "support/bench_surfaces.hpp"

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;

const raster::Surface& layer() {
  static const raster::Surface s = bench::full_rgba8_surface(kSide, 3);
  return s;
}

algo::LensSettings settings() {
  algo::LensSettings s;
  s.profile = commands::generic_lens_profile(24);
  s.red_cyan = 30;
  s.blue_yellow = -20;
  s.vignette_amount = 25;
  s.angle = 2;
  s.edge.mode = algo::LensEdgeMode::Transparency;
  return s;
}

void BM_LensCorrection8k(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(threads));
  const raster::Surface& src = layer();
  const algo::LensSettings s = settings();
  for (auto _ : state) {
    raster::Surface out = commands::lens_correct_surface(s, src, {0, 0, kSide, kSide});
    benchmark::DoNotOptimize(out.tiles.size());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{kSide} * kSide);
  state.counters["threads"] = threads;
}
// 16 threads, then the serial reference.
BENCHMARK(BM_LensCorrection8k)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
