// Cost of the Indexed Color and Bitmap conversions of a 6000 x 4000 one-layer document: composite,
// palette or bilevel reduction, the flattened layer and the commit. Each iteration starts from the same
// document; the undo step it leaves is dropped outside the timing.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cmath>

#include "commands/image/mode_commands.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"

namespace {

using namespace qv;

// 24 million pixels, the count reported as items for each iteration.
constexpr int32_t kWidth = 6000, kHeight = 4000;

// Smooth colour gradients with a fine ripple, so the palette and the diffusion both have work.
doc::Document picture(raster::ColorMode mode) {
  doc::Document d = doc::new_document("bench", kWidth, kHeight, mode, raster::SampleType::U8);
  const raster::PixelFormat format{mode, raster::SampleType::U8, true};
  const size_t n = raster::samples_per_pixel(format);
  // One float per sample for the whole picture; with four samples a pixel that is 384 million
  // bytes. It is released when the function returns, before any timing starts.
  std::vector<float> values(size_t(kWidth) * kHeight * n);
  // Each task fills its own rows, so the writes never overlap and need no lock.
  tbb::parallel_for(tbb::blocked_range<int32_t>(0, kHeight), [&](const tbb::blocked_range<int32_t>& rows) {
    for (int32_t y = rows.begin(); y < rows.end(); ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        float* px = values.data() + (size_t(y) * kWidth + size_t(x)) * n;
        const float r = float(x) / kWidth, g = float(y) / kHeight;
        // The sine is scaled from -1..1 to 0..1. It depends on x + y, so the ripple runs in
        // diagonal bands that repeat about every 628 pixels along a row.
        const float b = 0.5f + 0.5f * std::sin(float(x + y) * 0.01f);
        // The weights add up to 1, which keeps the grey value within 0..1 like its three parts.
        if (mode == raster::ColorMode::Grayscale) {
          px[0] = 0.3f * r + 0.6f * g + 0.1f * b;
        } else {
          px[0] = r;
          px[1] = g;
          px[2] = b;
        }
        // The last sample is alpha, in grey and in colour alike, so the layer is fully opaque.
        px[n - 1] = 1.0f;
      }
  });
  raster::Surface s = raster::new_surface(format);
  // A picture that could not be written would make the timings meaningless, so the program stops
  // here.
  if (!raster::write_region_parallel(s, doc::canvas_rect(d), values)) std::abort();
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

void run_conversion(benchmark::State& state, raster::ColorMode mode,
                    engine::CommandResult (*run)(engine::Engine&, const nlohmann::json&), const nlohmann::json& params) {
  engine::Engine e = engine::new_engine();
  engine::add_document(e, picture(mode));
  // Holding this pointer keeps the source document alive after the command has replaced it in the
  // slot, and makes the reset a pointer assignment instead of a new picture.
  const engine::DocumentPtr original = e.slots[0].document;
  for (auto _ : state) {
    auto r = run(e, params);
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    // The conversion changes the document's mode, so the next pass needs the original back.
    // Clearing the undo list as well keeps steps from piling up and holding memory; both happen
    // while the clock is stopped.
    e.slots[0].document = original;
    e.slots[0].history.undo.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void BM_IndexedColorDiffusion(benchmark::State& state) {
  run_conversion(state, raster::ColorMode::Rgb, commands::run_indexed_color, {{"dither", "diffusion"}});
}
BENCHMARK(BM_IndexedColorDiffusion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IndexedColorNoDither(benchmark::State& state) {
  // Same picture and command as BM_IndexedColorDiffusion, so the gap between the two shows what
  // diffusion costs.
  run_conversion(state, raster::ColorMode::Rgb, commands::run_indexed_color, {{"dither", "none"}});
}
BENCHMARK(BM_IndexedColorNoDither)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BitmapDiffusion(benchmark::State& state) {
  // The bitmap runs start from a grey picture, unlike the indexed ones, so their times include no
  // colour source.
  run_conversion(state, raster::ColorMode::Grayscale, commands::run_bitmap, {{"method", "diffusion"}});
}
BENCHMARK(BM_BitmapDiffusion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BitmapHalftone(benchmark::State& state) {
  run_conversion(state, raster::ColorMode::Grayscale, commands::run_bitmap, {{"method", "halftone"}});
}
BENCHMARK(BM_BitmapHalftone)->Unit(benchmark::kMillisecond)->UseRealTime();

// Changing one entry of the table of an indexed 24 Mpx image recolours every pixel by its index.
void BM_ColorTableEntry(benchmark::State& state) {
  engine::Engine e = engine::new_engine();
  engine::add_document(e, picture(raster::ColorMode::Rgb));
  // Indexing runs once as preparation, and the pointer taken next refers to its result, so the
  // loop times the table edit alone.
  if (!commands::run_indexed_color(e, {{"dither", "diffusion"}})) std::abort();
  const engine::DocumentPtr indexed = e.slots[0].document;
  for (auto _ : state) {
    // Entries are keyed by index written as a string, since JSON object keys are strings: this
    // sets entry 5 to #123456.
    auto r = commands::run_color_table(e, {{"entries", {{"5", "#123456"}}}});
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    // Puts the unedited table back; otherwise later passes would set entry 5 to the colour it
    // already has.
    e.slots[0].document = indexed;
    e.slots[0].history.undo.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_ColorTableEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
