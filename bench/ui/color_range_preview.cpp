// The Color Range preview on a 6000 × 4000 RGBA8 document (24 Mpx, factor 30, a 200 × 134 proxy):
// - BM_ColorRangePreview: a parameter change (the fuzziness steps each iteration), so the command runs
//   on a throw-away engine over a copy of the proxy and the mask is read back; target 10 ms.
// - BM_ColorRangePreviewHeld: the same fields again, which must cost no selection at all (the
//   "maskRuns" counter stays 0).
// - BM_ColorRangeProxy: the reduced copy made when the document changes, for scale.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "support/bench_surfaces.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/color_range/color_range_fields.hpp"
#include "ui/dialogs/color_range/color_range_preview.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

namespace {

std::unique_ptr<ui::AppState> large_editor() {
  auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  s->background_jobs = false;
  doc::Document d = doc::new_document("big", 6000, 4000, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("layer", bench::full_rgba8_surface(6000)));
  engine::add_document(s->engine, std::move(d));
  return s;
}

void BM_ColorRangePreview(benchmark::State& state) {
  auto s = large_editor();
  nlohmann::json fields = ui::color_range_opening_fields();
  fields["points"] = nlohmann::json::array({nlohmann::json::array({3000, 2000})});
  ui::refresh_color_range_preview(*s, fields);
  int fuzziness = 10;
  for (auto _ : state) {
    fields["fuzziness"] = fuzziness = fuzziness % 190 + 1;
    ui::refresh_color_range_preview(*s, fields);
  }
  state.counters["proxyPx"] = double(s->color_range_preview->mask.size());
  state.counters["maskRuns"] = double(s->color_range_preview->mask_runs);
}
BENCHMARK(BM_ColorRangePreview)->Unit(benchmark::kMillisecond);

void BM_ColorRangePreviewHeld(benchmark::State& state) {
  auto s = large_editor();
  const nlohmann::json fields = ui::color_range_opening_fields();
  ui::refresh_color_range_preview(*s, fields);
  const uint64_t runs = s->color_range_preview->mask_runs;
  for (auto _ : state) ui::refresh_color_range_preview(*s, fields);
  state.counters["maskRuns"] = double(s->color_range_preview->mask_runs - runs);
}
BENCHMARK(BM_ColorRangePreviewHeld)->Unit(benchmark::kMicrosecond);

void BM_ColorRangeProxy(benchmark::State& state) {
  auto s = large_editor();
  const nlohmann::json fields = ui::color_range_opening_fields();
  for (auto _ : state) {
    ++s->engine.slots[0].revision;  // as any edit does
    ui::refresh_color_range_preview(*s, fields);
  }
}
BENCHMARK(BM_ColorRangeProxy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
