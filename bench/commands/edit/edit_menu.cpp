// Fade of a full 8192 x 8192 layer at 50 % Normal, read beside a memcpy of the layer's bytes split over
// the same pool (the ratio is what matters), Purge › Histories of ten documents with fifty states,
// Equalize and Average of a 24 Mpx layer, and the import of a bundle of 1,000 brushes.
#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "support/bench_surfaces.hpp"
#include "commands/catalogue.hpp"
#include "commands/edit/edit_menu_commands.hpp"
#include "color/display_convert.hpp"
#include "edit/pixels/fade_blend.hpp"
#include "edit/pixels/color.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"

namespace {

using namespace qv;

constexpr int32_t kSide = 8192;

raster::Surface full_surface(raster::SampleType sample, int seed) {
  return bench::full_rgba_surface(kSide, sample, seed);
}

raster::SampleType sample_of(int64_t bits) { return bits == 16 ? raster::SampleType::U16 : raster::SampleType::U8; }

void BM_FadeRegion(benchmark::State& state) {
  const raster::Surface before = full_surface(sample_of(state.range(0)), 0);
  const raster::Surface after = full_surface(sample_of(state.range(0)), 91);
  for (auto _ : state) {
    state.PauseTiming();
    raster::Surface target = after;
    state.ResumeTiming();
    edit::fade_blend_region(before, target, {0, 0, kSide, kSide}, color::BlendMode::Normal, 0.5f);
    benchmark::DoNotOptimize(target.tiles.size());
    state.PauseTiming();
    target = {};  // releasing the written tiles is not part of the fade
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide *
                          static_cast<int64_t>(raster::bytes_per_pixel(before.format)));
}
BENCHMARK(BM_FadeRegion)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The surface's bytes copied tile by tile over the pool into fresh tiles: what any pass that writes
// every tile of a layer pays at least.
void pooled_tile_copy(benchmark::State& state, const raster::Surface& surface) {
  std::vector<const raster::SharedTile*> tiles;
  for (const auto& [key, tile] : surface.tiles) tiles.push_back(&tile);
  const size_t bytes = raster::tile_byte_size(surface.format);
  for (auto _ : state) {
    std::vector<raster::SharedTile> out(tiles.size());
    tbb::parallel_for(size_t{0}, tiles.size(), [&](size_t i) {
      out[i] = raster::SharedTile::uninitialised(bytes);
      std::memcpy(raster::unshare_tile(out[i]).data(), (*tiles[i])->data(), bytes);
    });
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    out.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(tiles.size() * bytes));
}

void BM_FadeRegionPooledMemcpy(benchmark::State& state) {
  pooled_tile_copy(state, full_surface(sample_of(state.range(0)), 91));
}
BENCHMARK(BM_FadeRegionPooledMemcpy)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The blend-mode path (Multiply at 50 %) over a 2048² RGBA8 layer, beside the same formulas run pixel by
// pixel through the surface's pixel reads and writes on one thread: the reference the pass is held to.
constexpr int32_t kModeSide = 2048;

void BM_FadeRegionMultiply(benchmark::State& state) {
  const raster::Surface before = bench::full_rgba_surface(kModeSide, raster::SampleType::U8, 0);
  const raster::Surface after = bench::full_rgba_surface(kModeSide, raster::SampleType::U8, 91);
  for (auto _ : state) {
    state.PauseTiming();
    raster::Surface target = after;
    state.ResumeTiming();
    edit::fade_blend_region(before, target, {0, 0, kModeSide, kModeSide}, color::BlendMode::Multiply, 0.5f);
    benchmark::DoNotOptimize(target.tiles.size());
    state.PauseTiming();
    target = {};
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kModeSide * kModeSide);
}
BENCHMARK(BM_FadeRegionMultiply)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FadeRegionMultiplyPerPixel(benchmark::State& state) {
  const raster::Surface before = bench::full_rgba_surface(kModeSide, raster::SampleType::U8, 0);
  const raster::Surface after = bench::full_rgba_surface(kModeSide, raster::SampleType::U8, 91);
  const float g = 0.5f;
  for (auto _ : state) {
    raster::Surface target = after;
    std::array<float, 4> s0{}, s1{}, out{};
    for (int32_t y = 0; y < kModeSide; ++y)
      for (int32_t x = 0; x < kModeSide; ++x) {
        raster::sample_pixel(before, x, y, s0);
        raster::sample_pixel(target, x, y, s1);
        const color::Rgba p0 = color::pixel_to_rgba(before.format, s0), p1 = color::pixel_to_rgba(before.format, s1);
        if (p1[3] <= 0) continue;
        const std::array<float, 3> c0{p0[0], p0[1], p0[2]}, c1{p1[0], p1[1], p1[2]};
        const std::array<float, 3> f = color::blend_rgb(color::BlendMode::Multiply, c0, c1);
        const float cover = (1 - p1[3]) * p0[3], ar = p1[3] + cover, a = (ar - p0[3]) * g + p0[3];
        std::array<float, 3> rgb{};
        for (size_t i = 0; i < 3; ++i) {
          const float mixed = ar > 0 ? (p1[3] * p0[3] * f[i] + (1 - p0[3]) * p1[3] * c1[i] + cover * c0[i]) / ar : 0;
          rgb[i] = a > 1e-9f ? ((mixed * ar - c0[i] * p0[3]) * g + c0[i] * p0[3]) / a : 0.0f;
        }
        edit::encode_color_for_mode(true, raster::ColorMode::Rgb, rgb[0], rgb[1], rgb[2], a, out);
        raster::write_pixel(target, x, y, out);
      }
    benchmark::DoNotOptimize(target.tiles.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kModeSide * kModeSide);
}
BENCHMARK(BM_FadeRegionMultiplyPerPixel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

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
        const float v[4] = {step / 50.0f, 0, 0, 1};
        raster::insert_tile(surface, {step % 4, 0}, raster::new_filled_tile(surface, v));
        return engine::edit_result("Step");
      });
      benchmark::DoNotOptimize(done.has_value());
    }
  }
  return e;
}

void BM_PurgeHistories(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    engine::Engine e = engine_with_histories();
    state.ResumeTiming();
    benchmark::DoNotOptimize(commands::purge_memory(e, "histories"));
    state.PauseTiming();
    e.slots.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PurgeHistories)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// Equalize and Average of a whole 4864² RGBA8 layer (23.7 Mpx) through the dispatcher, clone and commit
// included, beside the pooled copy of the layer's tiles into fresh ones.
constexpr int32_t kToneSide = 4864;

engine::Engine engine_with_layer(int seed) {
  engine::Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("T", kToneSide, kToneSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("L", bench::full_rgba_surface(kToneSide, raster::SampleType::U8, seed)));
  const doc::LayerId id = d.layers.back().id;
  engine::add_document(e, std::move(d));
  e.slots.back().active_layer_id = id;
  return e;
}

void BM_EqualizeAverage(benchmark::State& state) {
  const char* id = state.range(0) == 0 ? "image.adjustments.equalize" : "filter.blur.average";
  engine::Engine e = engine_with_layer(5);
  for (auto _ : state) {
    auto r = engine::execute_command(e, id, nlohmann::json::object(), false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    state.PauseTiming();
    engine::undo(e);  // the next run starts from the same pixels; the undone state is not timed
    e.slots.back().history.redo.clear();
    state.ResumeTiming();
  }
  state.SetLabel(id);
  state.SetBytesProcessed(int64_t(state.iterations()) * kToneSide * kToneSide * 4);
}
BENCHMARK(BM_EqualizeAverage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EqualizeAveragePooledMemcpy(benchmark::State& state) {
  pooled_tile_copy(state, bench::full_rgba_surface(kToneSide, raster::SampleType::U8, 5));
}
BENCHMARK(BM_EqualizeAveragePooledMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Export/Import Presets taking in a bundle of 1,000 user brushes as text (parse, read, merge by name into
// the built-in library), beside the JSON parse of the same text alone.
const std::string& bundle_text() {
  static const std::string text = [] {
    engine::Engine e = commands::new_full_engine();
    const std::vector<paint::BrushPreset> library = e.brush_presets.presets;
    for (int i = 0; i < 1000; ++i) {
      paint::BrushPreset p = library[size_t(i) % library.size()];
      p.name = "Brush " + std::to_string(i);
      p.builtin = false;
      p.brush.size = 1.0f + float(i);
      e.brush_presets.presets.push_back(std::move(p));
    }
    auto r = engine::execute_command(e, "edit.presets.exportImportPresets", {{"action", "export"}}, false);
    return r ? std::get<nlohmann::json>(*r)["data"].dump() : std::string();
  }();
  return text;
}

void BM_PresetBundleImport(benchmark::State& state) {
  const nlohmann::json params = {{"action", "import"}, {"data", bundle_text()}};
  for (auto _ : state) {
    state.PauseTiming();
    engine::Engine e = commands::new_full_engine();
    state.ResumeTiming();
    auto r = engine::execute_command(e, "edit.presets.exportImportPresets", params, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    state.PauseTiming();
    e = {};
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bundle_text().size()));
}
BENCHMARK(BM_PresetBundleImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PresetBundleJsonParse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(bundle_text()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bundle_text().size()));
}
BENCHMARK(BM_PresetBundleJsonParse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
