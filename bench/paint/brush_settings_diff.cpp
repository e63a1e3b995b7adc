// BM_BrushSettingsDiff: the change between two brushes sharing a sampled 2500 x 2500 tip (a slider
// dragged on a sampled brush), against BM_BrushSettingsToValueTwice, the two JSON forms a plain
// comparison would write. The tip is equal on both sides, so the difference leaves it out.
#include <benchmark/benchmark.h>

#include <memory>

#include "paint/brush_state.hpp"

namespace {

using qv::paint::BrushSettings;

BrushSettings sampled_brush() {
  BrushSettings b;
  qv::paint::GrayTile tip{2500, 2500, std::vector<uint16_t>(size_t{2500} * 2500)};
  for (size_t i = 0; i < tip.data.size(); ++i) tip.data[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
  b.tip.sampled = std::make_shared<const qv::paint::GrayTile>(std::move(tip));
  return b;
}

void BM_BrushSettingsDiff(benchmark::State& state) {
  const BrushSettings before = sampled_brush();
  BrushSettings after = before;
  after.size = 42;
  for (auto _ : state) benchmark::DoNotOptimize(qv::paint::brush_settings_diff(before, after));
}
BENCHMARK(BM_BrushSettingsDiff)->Unit(benchmark::kMillisecond);

void BM_BrushSettingsToValueTwice(benchmark::State& state) {
  const BrushSettings before = sampled_brush();
  BrushSettings after = before;
  after.size = 42;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qv::paint::brush_settings_to_value(before));
    benchmark::DoNotOptimize(qv::paint::brush_settings_to_value(after));
  }
}
BENCHMARK(BM_BrushSettingsToValueTwice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
