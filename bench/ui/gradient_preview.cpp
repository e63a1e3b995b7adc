// - BM_GradientPreviewKey: a frame's look at the gradient preview document while the gradient editor's
//   drag rests (the key over the pending edit, then the cached document), on a document of N layers.
// - BM_CloneDocumentUi: one clone of the same document, the cost a frame would pay if the preview were
//   rebuilt every frame. The first should stay within 1.2 × the second.
#include <benchmark/benchmark.h>

#include "commands/catalogue.hpp"
#include "engine/copies.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/gestures/gradient_handles.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

namespace {

std::unique_ptr<ui::AppState> editor_with_layers(int64_t layers) {
  auto s = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  s->background_jobs = false;
  doc::Document d = doc::new_document("bench", 1000, 1000, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int64_t i = 0; i < layers; ++i)
    d.layers.push_back(doc::new_layer("Layer " + std::to_string(i),
                                      raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].active_layer_id = s->engine.slots[0].document->layers.back().id;
  (void)ui::run_ui_command(*s, "gradient.fill.create", {{"from", {0, 500}}, {"to", {1000, 500}}});
  const uint64_t id = *s->engine.slots[0].active_layer_id;
  s->pending_gradient_edit = {"gradient.fill.stop", id,
                              nlohmann::json{{"layer", id}, {"action", "move"}, {"index", 0}, {"location", 0.25}}};
  return s;
}

void BM_GradientPreviewKey(benchmark::State& st) {
  auto s = editor_with_layers(st.range(0));
  if (!ui::gradient_preview_document(*s, 0)) st.SkipWithError("no preview");
  for (auto _ : st) benchmark::DoNotOptimize(ui::gradient_preview_document(*s, 0));
}
BENCHMARK(BM_GradientPreviewKey)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_CloneDocumentUi(benchmark::State& st) {
  auto s = editor_with_layers(st.range(0));
  const doc::Document& d = *s->engine.slots[0].document;
  for (auto _ : st) benchmark::DoNotOptimize(engine::clone_document(d));
}
BENCHMARK(BM_CloneDocumentUi)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
