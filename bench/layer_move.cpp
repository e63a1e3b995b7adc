// The move tool's preview: each new drag offset builds a moved copy of a document whose one layer is
// 8192 x 8192 with every tile its own, as `move_layers_preview` does while the pointer moves. Offsets
// that are not whole tiles make every tile's bytes move; whole-tile offsets only re-key the tiles.
#include <benchmark/benchmark.h>

#include "big_layers.hpp"
#include "commands/layer/multi_layer_commands.hpp"
#include "doc/document.hpp"

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;

void move_preview(benchmark::State& state, int32_t step) {
  doc::Document d = doc::new_document("move", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(bench::full_layer(kSide, 0));
  const std::vector<doc::LayerId> ids = commands::layers_to_move(d, std::vector<doc::LayerId>{d.layers[0].id});
  int32_t dx = 0;
  for (auto _ : state) {
    dx += step;
    auto moved = commands::move_layers_preview(d, ids, dx, -dx);
    if (!moved) state.SkipWithError(moved.error().text().c_str());
    benchmark::DoNotOptimize(moved);
  }
}

void BM_move_layers_preview_pixels(benchmark::State& state) {
  move_preview(state, 3);
}
void BM_move_layers_preview_tiles(benchmark::State& state) {
  move_preview(state, 256);
}

BENCHMARK(BM_move_layers_preview_pixels)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_move_layers_preview_tiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
