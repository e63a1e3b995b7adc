// The Layer Style dialog's preview on a 20-layer 8192² RGBA8 document (the layers share their tiles):
// BM_LayerStylePreview builds the throw-away engine, copies the document and runs the blending options,
// the clear and three switched-on effects; it runs once per change of the dialog's fields, so a drag
// of a slider stays smooth only while it is well under a frame (16.7 ms). The compositing of the
// result is the canvas's own cost and is not part of it.
#include <benchmark/benchmark.h>

#include "support/bench_surfaces.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"

using namespace qv;

namespace {

constexpr int32_t kSide = 8192;
constexpr int kLayers = 20;

void BM_LayerStylePreview(benchmark::State& state) {
  doc::Document d = doc::new_document("big", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  const raster::Surface pixels = bench::full_rgba8_surface(kSide);
  for (int i = 0; i < kLayers; ++i) d.layers.push_back(doc::new_layer("layer " + std::to_string(i), pixels));
  nlohmann::json fields = ui::layer_style_fields(d.layers.back(), std::string("dropShadow"));
  fields["on:stroke"] = true;
  fields["on:outerGlow"] = true;
  const auto catalogue = commands::full_catalogue();
  const std::vector<doc::Pattern> patterns;
  for (auto _ : state) {
    auto shown = ui::layer_style_preview(d, patterns, catalogue, fields);
    if (!shown) state.SkipWithError("the preview failed");
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_LayerStylePreview)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
