// The filter dialog's preview on the GPU canvas (the headless context: Mesa's software rasteriser where
// there is no GPU) over a 2500 × 2100 document of full pixel tiles, at proxy factor 2: a frame after a
// parameter change runs the blur on the 1250 × 1050 reduced copy, composites and uploads it; a frame
// with unchanged parameters reuses the cached picture. And the adjustment dialog's live preview over a
// document of 500 layers: a frame in which nothing changed (against serialising the parameters, which
// such a frame costs) and a frame whose setting changed (against one copy of the document).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <string>

#include "support/bench_surfaces.hpp"
#include "commands/catalogue.hpp"
#include "gpu/gl/gl_context.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/frame.hpp"
#include "ui/canvas/texture.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/canvas/gpu_status.hpp"
#include "ui/canvas/dialog_previews.hpp"

namespace {

using namespace qv;

void BM_FilterPreviewFrame(benchmark::State& st) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  if (!ctx) {
    st.SkipWithError("no GL context");
    return;
  }
  auto s = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  constexpr uint32_t kW = 2500, kH = 2100;
  doc::Document d = doc::new_document("big", kW, kH, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("pixels", bench::full_rgba8_surface(2560)));
  engine::add_document(s->engine, std::move(d));
  ui::sync_document_views(*s);
  s->views[0] = ui::CanvasView{0.05f, {kW / 2.0f, kH / 2.0f}, {kW, kH}, false};
  if (!ui::install_gpu_canvas(*s)) {
    st.SkipWithError("no GPU canvas");
    return;
  }
  s->dialogs.push_back(ui::OpenDialog{1, ui::DialogKind::Command,
                                      {{"__command", "filter.blur.gaussianBlur"}, {"__filter", true}, {"__preview", true},
                                       {"radius", 2}}});
  ui::GlTextureStore store;
  const bool changing = st.range(0) == 1;
  int n = 0;
  for (auto _ : st) {
    if (changing) s->dialogs[0].fields["radius"] = 2 + (n++ % 2);
    const ui::CanvasFramePlan plan =
        ui::plan_canvas_frame(*s, store, 0, ui::CanvasRect{0, 0, 800, 600}, s->views[0], true, {});
    benchmark::DoNotOptimize(plan.gpu_preview);
    glFinish();
  }
  if (s->canvas.perf.last_refresh != "filter-preview") st.SkipWithError("no filter preview");
  st.SetLabel(changing ? "parameters changed each frame" : "cached");
}
BENCHMARK(BM_FilterPreviewFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// 500 small raster layers over a 2000 × 1500 canvas, the top one active, and an open Levels dialog.
std::unique_ptr<ui::AppState> levels_dialog_over_500_layers() {
  auto s = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  doc::Document d = doc::new_document("layers", 2000, 1500, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < 500; ++i) d.layers.push_back(doc::new_layer("layer " + std::to_string(i), bench::full_rgba8_surface(64)));
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].active_layer_id = s->engine.slots[0].document->layers.back().id;
  s->dialogs.push_back(ui::OpenDialog{1, ui::DialogKind::Command,
                                      {{"__command", "image.adjustments.levels"}, {"__adjust", "levels"},
                                       {"__preview", true}, {"inBlack", 10.0}, {"gamma", 1.2}, {"inWhite", 240.0},
                                       {"outBlack", 0.0}, {"outWhite", 255.0}}});
  return s;
}

void BM_AdjustPreviewIdle(benchmark::State& st) {
  auto s = levels_dialog_over_500_layers();
  if (!ui::adjust_dialog_preview(*s, 0) || !s->adjust_preview->document) st.SkipWithError("no preview");
  for (auto _ : st) benchmark::DoNotOptimize(ui::adjust_dialog_preview(*s, 0));
}
BENCHMARK(BM_AdjustPreviewIdle)->Unit(benchmark::kMicrosecond);

void BM_AdjustPreviewIdleReference(benchmark::State& st) {
  auto s = levels_dialog_over_500_layers();
  const nlohmann::json params = ui::dialog_fields_to_params(s->dialogs[0].fields);
  for (auto _ : st) benchmark::DoNotOptimize(params.dump());
  st.SetLabel("json::dump of the parameters");
}
BENCHMARK(BM_AdjustPreviewIdleReference)->Unit(benchmark::kMicrosecond);

void BM_AdjustPreviewSlider(benchmark::State& st) {
  auto s = levels_dialog_over_500_layers();
  int n = 0;
  for (auto _ : st) {
    s->dialogs[0].fields["gamma"] = 1.0 + 0.01 * (n++ % 50);
    benchmark::DoNotOptimize(ui::adjust_dialog_preview(*s, 0));
  }
  if (!s->adjust_preview || !s->adjust_preview->document) st.SkipWithError("no preview");
}
BENCHMARK(BM_AdjustPreviewSlider)->Unit(benchmark::kMicrosecond);

void BM_AdjustPreviewSliderReference(benchmark::State& st) {
  auto s = levels_dialog_over_500_layers();
  const doc::Document& d = *s->engine.slots[0].document;
  for (auto _ : st) {
    doc::Document copy = d;
    benchmark::DoNotOptimize(copy.layers.data());
  }
  st.SetLabel("one copy of the document");
}
BENCHMARK(BM_AdjustPreviewSliderReference)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
