// Fill and rotation passes over large layer surfaces. The rows read against pixman name both sides'
// thread counts (support/thread_pair.hpp); pixman has no pool, so on more threads it fills and
// composites row bands side by side (support/peer_bands.hpp), checked against the whole call.
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include <unordered_set>
#include <vector>

#include "edit/layers/walk.hpp"
#include "edit/pixels/color.hpp"
#include "edit/pixels/fill_pass.hpp"
#include "edit/selection/selection.hpp"
#include "raster/surface.hpp"
#include "raster/surface_geometry.hpp"
#include "support/thread_pair.hpp"

#ifdef QV_PEER_PIXMAN
#include <pixman.h>

#include "support/peer_bands.hpp"
#endif

namespace {

using namespace qv;

constexpr int32_t kSide = 10000;
const raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};

raster::Surface filled_layer(int32_t side) {
  raster::Surface s = raster::new_surface(kRgba8);
  const float px[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  (void)raster::fill_region(s, {0, 0, side, side}, px);
  return s;
}

void fill_once(raster::Surface& s, const geom::Rect& r, const edit::FillSource& src,
               const edit::FillSettings& st) {
  raster::SharedTile solid;
  if (edit::fill_can_share_solid_tile(s.format, src, st)) {
    std::array<float, 8> v{};
    const auto& c = std::get<edit::Rgba4>(src);
    const size_t k = edit::encode_color_for_mode(true, s.format.mode, c[0], c[1], c[2], c[3], v);
    solid = raster::solid_tile(s.format, std::span<const float>(v.data(), k));
  }
  auto tiles = raster::take_tiles_in_rect(s, r);
  auto out = edit::fill_tiles(std::move(*tiles), r, nullptr, solid, s.format, src, st);
  for (auto& [k, t] : out) raster::insert_tile(s, k, std::move(t));
}

// The fill command's pass on a layer it owns: take the tiles, fill, put them back.
void BM_OpaqueCanvasFill(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  raster::Surface s = filled_layer(kSide);
  const geom::Rect r{0, 0, kSide, kSide};
  bool black = false;
  const bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    black = !black;
    fill_once(s, r, edit::Rgba4{black ? 0.0f : 1.0f, 0, 0, 1}, {});
    benchmark::DoNotOptimize(s.tiles.size());
  }
  pair.report(state);
  state.counters["tiles"] = static_cast<double>(s.tiles.size());
}
BENCHMARK(BM_OpaqueCanvasFill)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same fill on a layer whose tiles the undo history still holds, so the edge tiles are copied.
void BM_OpaqueCanvasFillWithHistory(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  raster::Surface s = filled_layer(kSide);
  const geom::Rect r{0, 0, kSide, kSide};
  bool black = false;
  raster::Surface history;
  for (auto _ : state) {
    state.PauseTiming();
    history = s;  // the previous state's tiles are released here, outside the timing
    state.ResumeTiming();
    black = !black;
    fill_once(s, r, edit::Rgba4{black ? 0.0f : 1.0f, 0, 0, 1}, {});
    benchmark::DoNotOptimize(s.tiles.size());
  }
}
BENCHMARK(BM_OpaqueCanvasFillWithHistory)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// A translucent fill over a whole 2048 x 2048 opaque layer: every pixel through the 8-bit table.
void fill_2k(benchmark::State& state, const edit::Rgba4& colour, float opacity) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  raster::Surface s = filled_layer(2048);
  const edit::FillSettings st{opacity};
  const bench::ThreadPair pair(static_cast<int>(state.range(0)), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fill_once(s, {0, 0, 2048, 2048}, colour, st);
    benchmark::DoNotOptimize(s.tiles.size());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}

void BM_HalfOpacityFill2k(benchmark::State& state) { fill_2k(state, {1, 0, 0, 1}, 0.5f); }
BENCHMARK(BM_HalfOpacityFill2k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// A colour and opacity whose table rows are no exact rounded line (float rounding steps off it), so the
// lookup adds the carry bits: the slower form of the same pass.
void BM_CarriedRowFill2k(benchmark::State& state) { fill_2k(state, {0.2f, 0.6f, 0.9f, 1}, 0.3f); }
BENCHMARK(BM_CarriedRowFill2k)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The half-opacity fill over a translucent layer, preserving its transparency: 256 alphas in bands of
// eight rows, so every fill builds and fits a table row for each alpha besides the pixel pass.
void BM_HalfOpacityFillOverAlphaBands2k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  raster::Surface s = raster::new_surface(kRgba8);
  for (int32_t y = 0; y < 2048; y += 8) {
    const float px[4] = {0.2f, 0.4f, 0.6f, static_cast<float>(y / 8) / 255.0f};
    (void)raster::fill_region(s, {0, y, 2048, y + 8}, px);
  }
  const edit::FillSettings st{0.5f, color::BlendMode::Normal, true};
  for (auto _ : state) {
    fill_once(s, {0, 0, 2048, 2048}, edit::Rgba4{1, 0, 0, 1}, st);
    benchmark::DoNotOptimize(s.tiles.size());
  }
  state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}
BENCHMARK(BM_HalfOpacityFillOverAlphaBands2k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// The fill command's whole pass under a selection of a 20000 x 20000 rectangle off the tile grid on a
// 40000 x 40000 layer of one shared tile, the layer copied first as the command's document copy shares
// it: opaque (range 1 = 0), whole tiles take one solid tile; half-opacity Multiply (range 1 = 1), each
// distinct pair of layer and selection tile is computed once. Only the ring of edge tiles has pixels.
void BM_SelectedRectFill40k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  raster::Surface layer = raster::new_surface(kRgba8);
  const float px[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  const raster::SharedTile tile = raster::new_filled_tile(layer, px);
  for (const raster::TileKey k : raster::tile_keys_of({0, 0, 40000, 40000}))
    raster::insert_tile(layer, k, tile);
  const geom::Rect box{10001, 9999, 30001, 29999};
  raster::Surface selection = edit::new_selection_surface();
  edit::fill_rect_shared(selection, box, 1.0f);
  const bool blended = state.range(1) != 0;
  const edit::FillSettings st =
      blended ? edit::FillSettings{0.5f, color::BlendMode::Multiply} : edit::FillSettings{};
  size_t distinct = 0;
  for (auto _ : state) {
    raster::Surface s = layer;
    if (edit::fill_surface(s, box, &selection, edit::Rgba4{0.9f, 0.2f, 0.1f, 1}, st, "Fill"))
      state.SkipWithError("refused");
    std::unordered_set<const raster::Tile*> tiles;
    for (const auto& [k, t] : s.tiles) tiles.insert(t.get());
    distinct = tiles.size();
    benchmark::DoNotOptimize(s.tiles.size());
  }
  state.counters["distinct_tiles"] = static_cast<double>(distinct);
}
BENCHMARK(BM_SelectedRectFill40k)->Args({1, 0})->Args({16, 0})->Args({16, 1})->Unit(benchmark::kMillisecond);

void BM_Rotate90_8k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  const raster::Surface s = filled_layer(8192);
  for (auto _ : state) {
    raster::Surface r = raster::transform_surface(s, {8192, 8192, raster::Orientation::Rotate90Clockwise});
    benchmark::DoNotOptimize(r.tiles.size());
  }
  state.SetItemsProcessed(state.iterations() * 8192 * 8192);
}
BENCHMARK(BM_Rotate90_8k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

// The canvas rotation's pixel work: ten full 8192 x 8192 RGBA8 layers turned by 90 degrees. Needs about
// 6 GB (the layers and their turned copies).
void BM_RotateTenLayers8k(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, state.range(0));
  std::vector<doc::Layer> layers;
  for (int i = 0; i < 10; ++i) layers.push_back(doc::new_layer("layer", filled_layer(8192)));
  for (auto _ : state) {
    std::vector<doc::Layer> copy = layers;  // tiles shared, as the command's document copy
    edit::transform_layer_surfaces(copy, {8192, 8192, raster::Orientation::Rotate90Clockwise});
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * 10 * 8192 * 8192);
}
BENCHMARK(BM_RotateTenLayers8k)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef QV_PEER_PIXMAN
// pixman on one plain 10000 x 10000 buffer: a solid fill (it writes every byte) and an OVER composite of
// half-transparent red over a 2048 x 2048 buffer, on 1 and 16 threads (4 row bands a thread on 16).
int pixman_bands(int threads) {
  return threads == 1 ? 1 : 4 * threads;
}

void BM_PixmanCanvasFill(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::task_arena arena(threads);
  std::vector<uint32_t> buf(size_t{kSide} * kSide);
  auto fill = [&](uint32_t colour) {
    bench::for_bands(arena, kSide, pixman_bands(threads), [&](int64_t y0, int64_t y1) {
      pixman_fill(buf.data(), kSide, 32, 0, int(y0), kSide, int(y1 - y0), colour);
    });
  };
  bool black = false;
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    black = !black;
    fill(black ? 0xff000000u : 0xffff0000u);
    benchmark::DoNotOptimize(buf.data());
  }
  pair.report(state);
}
BENCHMARK(BM_PixmanCanvasFill)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each band composites through images of its own (pixman works out an image's properties on its first
// use), over its own rows of the buffer.
void pixman_half_over(tbb::task_arena& arena, int bands, std::vector<uint32_t>& buf) {
  bench::for_bands(arena, 2048, bands, [&](int64_t y0, int64_t y1) {
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, 2048, int(y1 - y0),
                                                   buf.data() + size_t(y0) * 2048, 2048 * 4);
    const pixman_color_t red{0x7fff, 0, 0, 0x7fff};
    pixman_image_t* src = pixman_image_create_solid_fill(&red);
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 2048, int(y1 - y0));
    pixman_image_unref(src);
    pixman_image_unref(dst);
  });
}

void BM_PixmanHalfOver2k(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  tbb::task_arena arena(threads);
  std::vector<uint32_t> buf(size_t{2048} * 2048, 0xff336699u), whole(buf);
  pixman_half_over(arena, 1, whole);
  pixman_half_over(arena, pixman_bands(threads), buf);
  if (!bench::same_as_whole(state, whole.data(), buf.data(), buf.size() * sizeof(uint32_t))) return;
  const bench::ThreadPair pair(threads, threads);
  for (auto _ : state) {
    pixman_half_over(arena, pixman_bands(threads), buf);
    benchmark::DoNotOptimize(buf.data());
  }
  pair.report(state);
  state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}
BENCHMARK(BM_PixmanHalfOver2k)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
