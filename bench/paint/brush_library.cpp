// Building the 36 built-in presets (14 generated tips of 48 to 96 pixels a side), as every new engine
// does, and the costliest single tip generator on its own.
#include "paint/brush_library.hpp"

#include <benchmark/benchmark.h>

#include "paint/brush_tips.hpp"

namespace {

void BM_DefaultBrushLibrary(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::paint::default_brush_library());
}
BENCHMARK(BM_DefaultBrushLibrary)->Unit(benchmark::kMillisecond);

void BM_SpongeTip96(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qv::paint::sponge_tip(96, 8));
  state.SetItemsProcessed(state.iterations() * 96 * 96);
}
BENCHMARK(BM_SpongeTip96)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
