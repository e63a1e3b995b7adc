// Fade of a full 8192 x 8192 layer at 50 % Normal, read beside a memcpy of the layer's bytes split over
// the same pool (the ratio is what matters), and Purge › Histories of ten documents with fifty states.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <cstring>
#include <vector>

#include "bench_surfaces.hpp"
#include "commands/catalogue.hpp"
#include "commands/edit/edit_menu_commands.hpp"
#include "edit/fade_blend.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;

raster::Surface full_surface(raster::SampleType sample, int seed) {
  return bench::full_rgba_surface(kSide, sample, seed);
}

// Only 16 selects U16; every other argument falls back to U8.
raster::SampleType sample_of(int64_t bits) { return bits == 16 ? raster::SampleType::U16 : raster::SampleType::U8; }

void BM_FadeRegion(benchmark::State& state) {
  const raster::Surface before = full_surface(sample_of(state.range(0)), 0);
  const raster::Surface after = full_surface(sample_of(state.range(0)), 91);
  for (auto _ : state) {
    state.PauseTiming();
    // The blend writes into its target, so each iteration needs a new copy of the unfaded layer,
    // made while the clock is stopped.
    raster::Surface target = after;
    state.ResumeTiming();
    edit::fade_blend_region(before, target, {0, 0, kSide, kSide}, color::BlendMode::Normal, 0.5f);
    benchmark::DoNotOptimize(target.tiles.size());
    state.PauseTiming();
    target = {};  // releasing the written tiles is not part of the fade
    state.ResumeTiming();
  }
  // Counts one layer's bytes per iteration, though the fade reads two. The cast comes first so
  // that the whole product is computed in 64 bits.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide *
                          static_cast<int64_t>(raster::bytes_per_pixel(before.format)));
}
BENCHMARK(BM_FadeRegion)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes copied tile by tile over the pool into fresh tiles.
void BM_FadeRegionPooledMemcpy(benchmark::State& state) {
  const raster::Surface after = full_surface(sample_of(state.range(0)), 91);
  // A flat list gives the parallel loop an index for each tile. The pointers stay valid because
  // the surface is const and outlives them.
  std::vector<const raster::SharedTile*> tiles;
  for (const auto& [key, tile] : after.tiles) tiles.push_back(&tile);
  const size_t bytes = raster::tile_byte_size(after.format);
  for (auto _ : state) {
    std::vector<raster::SharedTile> out(tiles.size());
    // Each index writes only its own slot of the presized vector, so the tasks need no lock.
    tbb::parallel_for(size_t{0}, tiles.size(), [&](size_t i) {
      // Zeroing would be wasted work, since the copy on the next line overwrites all the bytes.
      out[i] = raster::SharedTile::uninitialised(bytes);
      std::memcpy(raster::unshare_tile(out[i]).data(), (*tiles[i])->data(), bytes);
    });
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    // Emptied while the clock is stopped; otherwise the vector's destructor would free the tiles
    // at the end of the body, inside the timed part.
    out.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide *
                          static_cast<int64_t>(raster::bytes_per_pixel(after.format)));
}
BENCHMARK(BM_FadeRegionPooledMemcpy)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten 1024² documents whose fifty steps each rewrote one tile of a four-tile layer.
engine::Engine engine_with_histories() {
  engine::Engine e = commands::new_full_engine();
  for (int d = 0; d < 10; ++d) {
    doc::Document doc = doc::new_document("D", 1024, 1024, raster::ColorMode::Rgb, raster::SampleType::U8);
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    const float px[4] = {0.5f, 0.5f, 0.5f, 1};
    for (int t = 0; t < 4; ++t) raster::insert_tile(s, {t, 0}, raster::new_filled_tile(s, px));
    doc.layers.push_back(doc::new_layer("L", std::move(s)));
    engine::add_document(e, std::move(doc));
    for (int step = 0; step < 50; ++step) {
      auto done = engine::commit_edit(e, [&](doc::Document& copy) -> base::expected<engine::EditResult, engine::CommandError> {
        auto& surface = std::get<raster::Surface>(copy.layers.front().content);
        // Red rises from 0 at step 0 to 0.98 at step 49, so no two steps write the same colour.
        // The key cycles through the four tiles: step 6 replaces tile (2, 0).
        const float v[4] = {step / 50.0f, 0, 0, 1};
        raster::insert_tile(surface, {step % 4, 0}, raster::new_filled_tile(surface, v));
        return engine::edit_result("Step");
      });
      benchmark::DoNotOptimize(done.has_value());
    }
  }
  return e;
}

// A purge uses up the histories it measures, so every iteration builds a new engine with the clock
// stopped.
void BM_PurgeHistories(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Engine e = engine_with_histories();
    state.ResumeTiming();
    benchmark::DoNotOptimize(commands::purge_memory(e, "histories"));
    state.PauseTiming();
    // The engine is destroyed after timing resumes, so its documents are released here first to
    // keep that cost out of the result.
    e.slots.clear();
    state.ResumeTiming();
  }
}
// The count is fixed because the untimed setup dominates: each iteration makes 10 x 50 = 500
// commits, 10,000 over the run. Left to choose, the library could repeat that setup many more
// times to gather enough measured time.
BENCHMARK(BM_PurgeHistories)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
