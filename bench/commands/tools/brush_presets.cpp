// BM_BrushPresetsListFull: "brush.presets.list" {"full": true} over 500 presets, against
// BM_BrushSettingsToValue500, the 500 `brush_settings_to_value` calls the listing makes; the rest of the
// listing (names, sizes, the reply array) is what the ratio measures.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "paint/brush_state.hpp"

namespace {

using namespace qv;

// Clears whatever the engine came with, so both benchmarks see exactly the same 500 presets.
// Preset 237, for example, lands in group 9 with size 238 and hardness 0.37; there are 20 groups
// of 25.
void fill_presets(engine::Engine& e) {
  e.brush_presets.presets.clear();
  for (int i = 0; i < 500; ++i) {
    paint::BrushPreset p;
    p.name = "Preset " + std::to_string(i);
    p.group = "Group " + std::to_string(i / 25);
    p.brush.size = 1.0f + static_cast<float>(i);
    p.brush.hardness = static_cast<float>(i % 100) / 100.0f;
    e.brush_presets.presets.push_back(std::move(p));
  }
}

void BM_BrushPresetsListFull(benchmark::State& state) {
  engine::Engine e = commands::new_full_engine();
  fill_presets(e);
  // Built once outside the loop, so making the parameters is not measured.
  const nlohmann::json params = {{"full", true}};
  for (auto _ : state) {
    auto r = engine::execute_command(e, "brush.presets.list", params, false);
    if (!r) state.SkipWithError("brush.presets.list failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BrushPresetsListFull)->Unit(benchmark::kMillisecond);

// One round converts all 500 presets, so its time compares directly with one full listing. The
// engine only holds the presets here; no command runs.
void BM_BrushSettingsToValue500(benchmark::State& state) {
  engine::Engine e = commands::new_full_engine();
  fill_presets(e);
  // The results are handed to DoNotOptimize so that the compiler cannot drop the conversions as
  // unused.
  for (auto _ : state)
    for (const paint::BrushPreset& p : e.brush_presets.presets)
      benchmark::DoNotOptimize(paint::brush_settings_to_value(p.brush));
}
BENCHMARK(BM_BrushSettingsToValue500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
