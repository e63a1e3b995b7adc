// Reading 36 brushes' settings from their JSON text (every section written out, a few sampled tips),
// as a preset file holds them; the peer is nlohmann::json::parse of the same texts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "paint/brush_settings_json.hpp"
#include "paint/brush_state.hpp"

namespace {

using namespace qv;

// Builds 36 differing brushes, writes each as indented JSON and times reading them all back. Both
// benchmarks make the texts before their loops, and since nothing in them is random, the two byte
// rates refer to the same input. The first parse ends in checked brush settings, while the peer
// stops at a generic JSON tree.
std::vector<std::string> preset_texts() {
  std::vector<std::string> out;
  for (int i = 0; i < 36; ++i) {
    paint::BrushSettings s;
    s.size = 1.0f + static_cast<float>(i) * 7.25f;
    s.hardness = static_cast<float>(i % 5) / 4.0f;
    s.spacing = 0.25f;
    s.shape_dynamics.enabled = i % 2 == 0;
    s.shape_dynamics.size.control = "penPressure";
    s.scattering.count = static_cast<uint32_t>(i % 4 + 1);
    // Holds for i = 0, 6, 12, 18, 24 and 30, so six of the 36 texts carry a 32 x 32 tip.
    if (i % 6 == 0) {
      paint::GrayTile tile{32, 32, std::vector<uint16_t>(32 * 32)};
      // The largest value is 1023 * 61 = 62403, which still fits 16 bits, so the ramp does not
      // wrap.
      for (size_t k = 0; k < tile.data.size(); ++k) tile.data[k] = static_cast<uint16_t>(k * 61);
      s.tip.sampled = std::make_shared<const paint::GrayTile>(std::move(tile));
    }
    s.seed = static_cast<uint64_t>(i) * 977;
    out.push_back(paint::brush_settings_to_value(s).dump(2));
  }
  return out;
}

void BM_BrushPresetsParse(benchmark::State& state) {
  const auto texts = preset_texts();
  size_t bytes = 0;
  // One iteration parses every text, so the bytes per iteration are their sum.
  for (const auto& t : texts) bytes += t.size();
  for (auto _ : state)
    for (const auto& t : texts) {
      auto r = paint::json_parse_brush_settings(t);
      if (!r) state.SkipWithError("brush settings refused");
      benchmark::DoNotOptimize(r);
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BrushPresetsParse);

void BM_BrushPresetsParse_PeerNlohmann(benchmark::State& state) {
  const auto texts = preset_texts();
  size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  for (auto _ : state)
    for (const auto& t : texts) {
      auto v = nlohmann::json::parse(t);
      benchmark::DoNotOptimize(v);
    }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BrushPresetsParse_PeerNlohmann);

}  // namespace

BENCHMARK_MAIN();
