// The interface's per-frame document bookkeeping and its histogram count: view synchronisation on an
// idle frame over eight open documents (one pass over the slots, nothing walked), and one histogram of
// a 4000 × 3000 two-layer document (composited to a 384-pixel preview, then counted).
#include <benchmark/benchmark.h>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/panels/histogram/tone.hpp"

namespace {

using namespace qv;

doc::Document photo(uint32_t w, uint32_t h) {
  doc::Document d = doc::new_document("bench", w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (float v : {0.3f, 0.7f}) {
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    const float px[4] = {v, v * 0.5f, 1 - v, 1.0f};
    for (int ty = 0; ty < int(h / 256); ++ty)
      for (int tx = 0; tx < int(w / 256); tx += 2) raster::insert_tile(s, {tx, ty}, raster::new_filled_tile(s, px));
    d.layers.push_back(doc::new_layer("layer", std::move(s)));
  }
  return d;
}

void BM_SyncDocumentViewsIdle(benchmark::State& st) {
  engine::Engine e = commands::new_full_engine();
  for (int i = 0; i < 8; ++i) engine::add_document(e, photo(512, 512));
  auto state = ui::new_app_state(std::move(e), ui::PlatformServices{});
  ui::sync_document_views(*state);
  for (auto _ : st) {
    ui::sync_document_views(*state);
    benchmark::DoNotOptimize(state->views.data());
  }
}
BENCHMARK(BM_SyncDocumentViewsIdle)->Unit(benchmark::kNanosecond);

void BM_ComputeHistogram(benchmark::State& st) {
  const doc::Document d = photo(4000, 3000);
  for (auto _ : st) {
    ui::Histogram h = ui::compute_histogram(d, ui::HistogramScope::WithoutLayer, 0, ui::HistogramSpace::Rgb);
    benchmark::DoNotOptimize(h.bins.data());
  }
}
BENCHMARK(BM_ComputeHistogram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
