// Cost of "document.inspect"'s description of a document of 100 filled 8192 x 8192 pixel layers
// after one tile of one layer changed, and of dump() of the description it gives (the text a client
// receives), on 16 threads. BM_DocumentInspectUnchanged: the same document inspected again as it is.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <memory>

#include "commands/session/session_commands.hpp"
#include "doc/layer.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

namespace {

using namespace qv;

engine::Engine& engine_of_100_layers() {
  static engine::Engine e = [] {
    engine::Engine out = engine::new_engine();
    doc::Document d = doc::new_document("Big", 8192, 8192, raster::ColorMode::Rgb, raster::SampleType::U8);
    const raster::PixelFormat f{raster::ColorMode::Rgb, raster::SampleType::U8, true};
    const float px[4] = {0.5f, 0.25f, 0.75f, 1.0f};
    raster::Surface s = raster::new_surface(f);
    (void)raster::fill_region(s, {0, 0, 8192, 8192}, px);
    for (int i = 0; i < 100; ++i) d.layers.push_back(doc::new_layer("Layer " + std::to_string(i), s));
    // One tile of the top layer differs from the rest.
    const float other[4] = {1, 0, 0, 1};
    (void)raster::fill_region(std::get<raster::Surface>(d.layers.back().content), {0, 0, 4, 4}, other);
    engine::add_document(out, std::move(d));
    return out;
  }();
  return e;
}

// Each round first paints one tile of the top layer again, as a command between two inspections would
// (untimed), so the layer it changed is measured afresh and the other 99 are not.
void BM_DocumentInspect(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  engine::DocumentSlot& slot = engine_of_100_layers().slots.front();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto changed = std::make_shared<doc::Document>(*slot.document);
    const float px[4] = {static_cast<float>(round++ % 200) / 255.0f, 0, 0, 1};
    (void)raster::fill_region(std::get<raster::Surface>(changed->layers.back().content), {0, 0, 4, 4}, px);
    slot.document = std::move(changed);
    state.ResumeTiming();
    benchmark::DoNotOptimize(commands::describe_layers_json(slot));
  }
}
BENCHMARK(BM_DocumentInspect)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DocumentInspectUnchanged(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, 16);
  const engine::DocumentSlot& slot = engine_of_100_layers().slots.front();
  for (auto _ : state) benchmark::DoNotOptimize(commands::describe_layers_json(slot));
}
BENCHMARK(BM_DocumentInspectUnchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DocumentInspectDump(benchmark::State& state) {
  const nlohmann::json value = commands::describe_layers_json(engine_of_100_layers().slots.front());
  for (auto _ : state) benchmark::DoNotOptimize(value.dump());
}
BENCHMARK(BM_DocumentInspectDump)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
