// Multi-layer commands. The move tool's preview: each new drag offset builds a moved copy of a document whose one layer is
// 8192 x 8192 with every tile its own, as `move_layers_preview` does while the pointer moves. Offsets
// that are not whole tiles make every tile's bytes move; whole-tile offsets only re-key the tiles.
// Navigation: "layer.selectBelow" and "layer.addAboveToSelection" through the dispatcher in a document of
// 5,000 small layers, 50 of them groups of 20 (every other one collapsed).
#include <benchmark/benchmark.h>

#include "support/big_layers.hpp"
#include "commands/layer/multi_layer_commands.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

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

doc::Document many_layers() {
  const raster::PixelFormat rgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};
  doc::Document d = doc::new_document("nav", 2048, 2048, raster::ColorMode::Rgb, raster::SampleType::U8);
  auto pixel_layer = [&](int i) {
    raster::Surface s = raster::new_surface(rgba8);
    const float px[4] = {0.5f, 0.25f, float(i % 5) / 5.0f, 1.0f};
    raster::insert_tile(s, {i % 8, (i / 8) % 8}, raster::new_filled_tile(s, px));
    return doc::new_layer("Layer " + std::to_string(i), std::move(s));
  };
  int made = 0;
  for (int g = 0; g < 50; ++g) {
    doc::GroupContent group;
    group.expanded = g % 2 == 0;
    for (int c = 0; c < 19; ++c) group.children.push_back(pixel_layer(made++));
    d.layers.push_back(doc::new_layer("Group " + std::to_string(g), std::move(group)));
    ++made;
  }
  while (made < 5000) d.layers.push_back(pixel_layer(made++));
  return d;
}

void navigate(benchmark::State& state, const char* id, const char* back) {
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, many_layers());
  // Starts half-way down the rows and walks back and forth.
  for (int i = 0; i < 2000; ++i) (void)engine::execute_command(e, "layer.selectBelow", nlohmann::json::object(), false);
  int n = 0;
  for (auto _ : state) {
    auto r = engine::execute_command(e, ++n % 64 < 32 ? id : back, nlohmann::json::object(), false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    benchmark::DoNotOptimize(r);
  }
}

void BM_layer_navigation_step(benchmark::State& state) {
  navigate(state, "layer.selectBelow", "layer.selectAbove");
}
void BM_layer_navigation_add(benchmark::State& state) {
  navigate(state, "layer.addAboveToSelection", "layer.addBelowToSelection");
}

BENCHMARK(BM_layer_navigation_step)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_layer_navigation_add)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
