// Cost of the whole-document copy every edit makes, of finding a layer by id in a large tree, and of
// the slice table of a document divided into many slices.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "support/alloc_count.hpp"
#include "doc/clone.hpp"
#include "doc/document.hpp"
#include "doc/slices.hpp"
#include "doc/tree.hpp"

namespace {

using namespace qv;

// `layers` raster layers of `tiles` distinct tiles each. A copy never reads tile bytes, only their
// reference counts, so stand-in tiles of 64 bytes keep 200 x 1024 distinct tiles within memory while
// every counter still lives in its own allocation, as with real tiles.
doc::Document document_with_tiles(int layers, int tiles) {
  const raster::PixelFormat fmt{raster::ColorMode::Grayscale, raster::SampleType::U8, false};
  const int side = 32;
  doc::Document d = doc::new_document("bench", 8192, 8192, raster::ColorMode::Grayscale, raster::SampleType::U8);
  for (int l = 0; l < layers; ++l) {
    raster::Surface s = raster::new_surface(fmt);
    for (int i = 0; i < tiles; ++i) s.tiles.emplace(raster::TileKey{i % side, i / side}, raster::SharedTile::zeroed(64));
    d.layers.push_back(doc::new_layer("Layer " + std::to_string(l + 1), std::move(s)));
  }
  return d;
}

// Third argument: pool threads allowed (0: the machine's default), to read the serial cost beside the
// pooled one.
void BM_CloneDocument(benchmark::State& state) {
  const doc::Document d = document_with_tiles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::optional<tbb::global_control> limit;
  if (state.range(2) > 0)
    limit.emplace(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(state.range(2)));
  for (auto _ : state) {
    auto copy = std::make_unique<doc::Document>(d);
    benchmark::DoNotOptimize(copy->layers.data());
    state.PauseTiming();  // dropping the copy is measured on its own below
    copy.reset();
    state.ResumeTiming();
  }
  state.counters["tiles"] = static_cast<double>(state.range(0) * state.range(1));
}
BENCHMARK(BM_CloneDocument)->Args({200, 1024, 0})->Args({200, 1024, 1})->Args({20, 64, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DropDocument(benchmark::State& state) {
  const doc::Document d = document_with_tiles(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = std::make_unique<doc::Document>(d);
    state.ResumeTiming();
    copy.reset();
  }
}
BENCHMARK(BM_DropDocument)->Args({200, 1024})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CloneLayer(benchmark::State& state) {
  const doc::Document d = document_with_tiles(1, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    doc::Layer copy = doc::clone_layer(d.layers[0]);
    benchmark::DoNotOptimize(copy.id);
  }
}
BENCHMARK(BM_CloneLayer)->Arg(1024)->Unit(benchmark::kMicrosecond);

// Groups `depth` levels deep, each holding `fanout` children, until `budget` layers exist.
void build_tree(std::vector<doc::Layer>& list, int depth, int fanout, int& budget) {
  for (int i = 0; i < fanout && budget > 0; ++i) {
    --budget;
    if (depth > 1) {
      doc::Layer g = doc::new_layer("g", doc::GroupContent{});
      build_tree(g.group()->children, depth - 1, fanout, budget);
      list.push_back(std::move(g));
    } else {
      list.push_back(doc::new_layer("l", raster::Surface{}));
    }
  }
}

void BM_FindLayer(benchmark::State& state) {
  doc::Document d = doc::new_document("tree", 1, 1, raster::ColorMode::Rgb, raster::SampleType::U8);
  int budget = 5000;
  while (budget > 0) build_tree(d.layers, 6, 5, budget);
  const auto entries = doc::collect_layer_paths(d);
  size_t max_depth = 0;
  for (const auto& e : entries) max_depth = std::max(max_depth, e.depth);
  // The last layer in pre-order is the worst case for a hit; an unknown id walks everything.
  const doc::LayerId wanted = state.range(0) ? entries.back().layer->id : 0xFFFFFFFFFFull;
  const uint64_t before = bench::t_allocs;
  for (auto _ : state) benchmark::DoNotOptimize(doc::find_layer(d, wanted));
  state.counters["allocs_per_lookup"] =
      static_cast<double>(bench::t_allocs - before) / static_cast<double>(state.iterations());
  state.counters["layers"] = static_cast<double>(entries.size());
  state.counters["depth"] = static_cast<double>(max_depth + 1);
}
BENCHMARK(BM_FindLayer)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The numbered table (stored slices and the automatic ones between them) of a canvas divided into an
// n x n grid with every fifth piece missing, as a division by number reads it: the time should grow
// with the slice count, not its square.
void BM_SliceLayout(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  doc::Document d = doc::new_document("bench", 4000, 4000, raster::ColorMode::Rgb, raster::SampleType::U8);
  uint32_t id = 1;
  for (int32_t r = 0; r < n; ++r)
    for (int32_t c = 0; c < n; ++c) {
      if ((r * n + c) % 5 == 4) continue;
      doc::Slice s;
      s.id = id++;
      s.rect = {c * 4000 / n, r * 4000 / n, (c + 1) * 4000 / n, (r + 1) * 4000 / n};
      d.slices.list.push_back(std::move(s));
    }
  for (auto _ : state) benchmark::DoNotOptimize(doc::slice_layout(d));
  state.counters["slices"] = static_cast<double>(d.slices.list.size());
}
BENCHMARK(BM_SliceLayout)->Arg(50)->Arg(100)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
