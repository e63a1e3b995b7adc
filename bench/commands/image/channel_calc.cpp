// Calculations of a 10000 x 10000 grey document (two composite sources, multiply) into a new channel
// and into the selection. The sources are read a tile row at a time, so the memory a pass adds at its
// peak is the stored result plus one band, far below the 1.2 GB that three float planes would take.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "edit/selection/selection.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "support/peak_memory.hpp"

namespace {

using namespace qv;

constexpr uint32_t kSide = 10000;

engine::Engine grey_engine() {
  engine::Engine e = commands::new_full_engine();
  doc::Document d = doc::new_document("big", kSide, kSide, raster::ColorMode::Grayscale, raster::SampleType::U8);
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, true});
  // Whole tiles share one tile: the source costs no memory of its own.
  edit::fill_rect_shared(s, {0, 0, static_cast<int32_t>(kSide), static_cast<int32_t>(kSide)}, 0.5f);
  d.layers.push_back(doc::new_layer("Grey", std::move(s)));
  engine::add_document(e, std::move(d));
  return e;
}

void run_calculations(benchmark::State& state, const char* result) {
  engine::Engine e = grey_engine();
  int64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    while (engine::undo(e)) {
    }
    e.slots[0].history.redo.clear();
    const int64_t base = bench::current_rss_kib();
    bench::reset_peak_rss();
    state.ResumeTiming();
    auto r = engine::execute_command(e, "image.calculations", {{"result", result}}, false);
    if (!r) state.SkipWithError(r.error().text().c_str());
    state.PauseTiming();
    peak = std::max(peak, bench::peak_rss_kib() - base);
    state.ResumeTiming();
  }
  state.counters["peak_added_MiB"] = double(peak) / 1024.0;
  state.counters["float_planes_MiB"] = 3.0 * kSide * kSide * sizeof(float) / (1024.0 * 1024.0);
  state.counters["Mpx/s"] = benchmark::Counter(double(kSide) * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CalculationsNewChannel100Mpx(benchmark::State& state) {
  run_calculations(state, "newChannel");
}
void BM_CalculationsSelection100Mpx(benchmark::State& state) {
  run_calculations(state, "selection");
}
BENCHMARK(BM_CalculationsNewChannel100Mpx)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_CalculationsSelection100Mpx)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
