// The Layer Style dialog's preview on a 20-layer 8192² RGBA8 document (the layers share their tiles):
// BM_LayerStylePreview builds the throw-away engine, copies the document and runs the blending options,
// the clear and three switched-on effects; it runs once per change of the dialog's fields, so a drag
// of a slider stays smooth only while it is well under a frame (16.7 ms). The compositing of the
// result is the canvas's own cost and is not part of it. Its peer, BM_LayerStylePreviewExistingEngine,
// runs the same plan of commands on an engine made once that already holds the document, put back to
// its starting slot after each run: what the throw-away engine and the copy add is the difference.
#include <benchmark/benchmark.h>

#include "support/bench_surfaces.hpp"
#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"

using namespace qv;

namespace {

constexpr int32_t kSide = 8192;
constexpr int kLayers = 20;

doc::Document twenty_layers() {
  doc::Document d = doc::new_document("big", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  const raster::Surface pixels = bench::full_rgba8_surface(kSide);
  for (int i = 0; i < kLayers; ++i) d.layers.push_back(doc::new_layer("layer " + std::to_string(i), pixels));
  return d;
}

// The dialog's fields on the top layer: a drop shadow, a stroke and an outer glow switched on.
nlohmann::json three_effects(const doc::Document& d) {
  nlohmann::json fields = ui::layer_style_fields(d.layers.back(), std::string("dropShadow"));
  fields["on:stroke"] = true;
  fields["on:outerGlow"] = true;
  return fields;
}

void BM_LayerStylePreview(benchmark::State& state) {
  const doc::Document d = twenty_layers();
  const nlohmann::json fields = three_effects(d);
  const auto catalogue = commands::full_catalogue();
  const std::vector<doc::Pattern> patterns;
  for (auto _ : state) {
    auto shown = ui::layer_style_preview(d, patterns, catalogue, fields);
    if (!shown) state.SkipWithError("the preview failed");
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_LayerStylePreview)->Unit(benchmark::kMillisecond);

void BM_LayerStylePreviewExistingEngine(benchmark::State& state) {
  engine::Engine e = engine::new_engine(commands::full_catalogue());
  engine::add_document(e, twenty_layers());
  if (!e.active_document) e.active_document = 0;
  const nlohmann::json fields = three_effects(*e.slots[0].document);
  const engine::DocumentSlot start = e.slots[0];
  size_t effects = 0;
  for (auto _ : state) {
    // The plan is read from the fields each time, as the preview does.
    const ui::LayerStylePlan plan = ui::layer_style_plan(fields);
    bool ok = !plan.blending || engine::execute_command_and_wait(e, "layer.layerStyle.blendingOptions", *plan.blending);
    if (plan.clear) (void)engine::execute_command_and_wait(e, "layer.layerStyle.clear", *plan.clear);
    for (const auto& [id, params] : plan.effects) ok = ok && engine::execute_command_and_wait(e, id, params);
    if (!ok) {
      state.SkipWithError("a command failed");
      break;
    }
    effects = e.slots[0].document->layers.back().effects.items.size();
    benchmark::DoNotOptimize(e.slots[0].document);
    e.slots[0] = start;
  }
  if (effects != 3) state.SkipWithError("the plan did not leave three effects");
  state.SetLabel("the same commands on an existing engine");
}
BENCHMARK(BM_LayerStylePreviewExistingEngine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
