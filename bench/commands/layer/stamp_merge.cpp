// Stamp Visible (20 layers) and Merge Visible (8 layers) of 4096 x 4096 partly transparent RGBA8 layers,
// each run as a command and undone, against libvips' composite of the same pixels into memory.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <vector>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_VIPS
#include <vips/vips8>
#endif

namespace {

using namespace qv;

constexpr int32_t kEdge = 4096;
constexpr int kThreads = 16;

// The layer's RGBA8 pixel at (x, y): a smooth colour pattern with alpha between about 0.25 and 0.75.
inline void pattern(int32_t x, int32_t y, uint32_t seed, uint8_t* p) {
  // The sums wrap modulo 256 in the cast, so the colours repeat across the layer: x = 100 with
  // seed 2 gives 300 + 80 = 380, stored as 124.
  p[0] = uint8_t(x * 3 + seed * 40);
  p[1] = uint8_t(y * 5 + seed * 17);
  p[2] = uint8_t((x ^ y) + seed);
  // The mask holds the varying part to 0..127, so alpha runs from 64 to 191. No pixel is fully
  // opaque or fully clear, so no layer hides the ones below it.
  p[3] = uint8_t(64 + ((x + y + seed * 31) & 127));
}

raster::Surface layer_surface(uint32_t seed) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  // Integer division: the tiles cover the whole layer only while kEdge is a multiple of kTileSize.
  const int32_t tiles = kEdge / raster::kTileSize;
  std::vector<raster::SharedTile> made(size_t(tiles) * tiles);
  const size_t bytes = raster::tile_byte_size(s.format);
  // Tiles are numbered row by row, and each task writes only its own element of `made`, so the
  // tasks need no lock.
  tbb::parallel_for(size_t{0}, made.size(), [&](size_t i) {
    const int32_t tx = int32_t(i) % tiles, ty = int32_t(i) / tiles;
    // The memory may start uninitialised because the loops below write every pixel, four bytes
    // each; that 4 must agree with the RGBA8 format chosen above.
    made[i] = raster::SharedTile::uninitialised(bytes);
    std::span<uint8_t> b = raster::unshare_tile(made[i]);
    for (int32_t y = 0; y < raster::kTileSize; ++y)
      for (int32_t x = 0; x < raster::kTileSize; ++x)
        pattern(tx * raster::kTileSize + x, ty * raster::kTileSize + y, seed,
                &b[(size_t(y) * raster::kTileSize + x) * 4]);
  });
  // Insertion changes the one surface, so it is done serially once the parallel filling is over.
  for (size_t i = 0; i < made.size(); ++i)
    raster::insert_tile(s, {int32_t(i) % tiles, int32_t(i) / tiles}, std::move(made[i]));
  return s;
}

engine::Engine engine_with_layers(int count) {
  doc::Document d = doc::new_document("bench", kEdge, kEdge, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < count; ++i) d.layers.push_back(doc::new_layer("L", layer_surface(uint32_t(i))));
  engine::Engine e = commands::new_full_engine();
  engine::add_document(e, std::move(d));
  // The command gets no parameters, so the active layer is set here, to the last one added;
  // `count` must be at least 1.
  engine::active_slot(e)->active_layer_id = engine::active_slot(e)->document->layers.back().id;
  return e;
}

void run_and_undo(benchmark::State& state, int layers, const char* id) {
  engine::Engine e = engine_with_layers(layers);
  // Created after the engine is built, so the cap applies to the measured commands and not to the
  // making of the layers.
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, kThreads);
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    auto r = engine::execute_command(e, id, nlohmann::json::object(), false);
    // SkipWithError does not leave the loop by itself; the break does, and keeps undo from running
    // after a command that failed.
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      break;
    }
    // Part of the measured time. Without it the next round would start from this round's result
    // instead of the original layers.
    engine::undo(e);
  }
  pair.report(state);
  // Items are input pixels: 20 layers make 335,544,320 a round, which would overflow 32 bits by
  // the seventh.
  state.SetItemsProcessed(state.iterations() * int64_t(layers) * kEdge * kEdge);
}

void BM_StampVisible(benchmark::State& state) {
  run_and_undo(state, 20, "layer.stampVisible");
}
BENCHMARK(BM_StampVisible)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeVisible(benchmark::State& state) {
  run_and_undo(state, 8, "layer.mergeVisible");
}
BENCHMARK(BM_MergeVisible)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_VIPS
void BM_VipsComposite(benchmark::State& state) {
  const int layers = int(state.range(0));
  vips_concurrency_set(kThreads);
  // libvips does not copy memory given to new_from_memory, so these buffers must outlive the
  // images in `in`.
  std::vector<std::vector<uint8_t>> bytes(layers, std::vector<uint8_t>(size_t(kEdge) * kEdge * 4));
  for (int i = 0; i < layers; ++i)
    tbb::parallel_for(int32_t{0}, kEdge, [&](int32_t y) {
      for (int32_t x = 0; x < kEdge; ++x) pattern(x, y, uint32_t(i), &bytes[i][(size_t(y) * kEdge + x) * 4]);
    });
  std::vector<vips::VImage> in;
  for (auto& b : bytes)
    in.push_back(vips::VImage::new_from_memory(b.data(), b.size(), kEdge, kEdge, 4, VIPS_FORMAT_UCHAR)
                     .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
  // One blend mode for each join between neighbours: 20 images take 19.
  const std::vector<int> modes(size_t(layers) - 1, VIPS_BLEND_MODE_OVER);
  const qv::bench::ThreadPair pair(kThreads, kThreads);
  for (auto _ : state) {
    // This only sets up the operation; libvips computes the pixels when write_to_memory asks for
    // them, so both calls belong in the timing.
    vips::VImage out = vips::VImage::composite(in, modes);
    size_t size = 0;
    void* mem = out.write_to_memory(&size);
    benchmark::DoNotOptimize(mem);
    // The buffer belongs to the caller and comes from GLib's allocator, so g_free releases it.
    g_free(mem);
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * int64_t(layers) * kEdge * kEdge);
}
BENCHMARK(BM_VipsComposite)->Arg(20)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef QV_PEER_VIPS
  // libvips has to be initialised before any benchmark uses it, which is why main is written out
  // here; a nonzero result means failure.
  if (VIPS_INIT(argv[0])) return 1;
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef QV_PEER_VIPS
  vips_shutdown();
#endif
  return 0;
}
