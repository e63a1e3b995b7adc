// The filter dialog's preview on the GPU canvas (the headless context: Mesa's software rasteriser where
// there is no GPU) over a 2500 × 2100 document of full pixel tiles, at proxy factor 2: a frame after a
// parameter change runs the blur on the 1250 × 1050 reduced copy, composites and uploads it; a frame
// with unchanged parameters reuses the cached picture. And the adjustment dialog's live preview over a
// document of 500 layers: a frame in which nothing changed (against serialising the parameters, which
// such a frame costs) and a frame whose setting changed (against one copy of the document). Then the
// pixels: a Levels change over a 5-megapixel layer composited in full (against a plain per-pixel
// Levels loop over the same bytes), and the reduced copy a zoomed-out canvas draws of a 105-megapixel
// preview at factor 4 (against one memcpy of the source's bytes).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/bench_surfaces.hpp"
#include "commands/catalogue.hpp"
#include "gpu/gl/gl_context.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "compose/composite.hpp"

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

// One opaque RGBA8 layer over a 2500 × 2000 canvas (5,000,000 pixels, the most the CPU canvas previews
// at full resolution), active, with the Levels dialog open.
constexpr uint32_t kLevelsW = 2500, kLevelsH = 2000;
constexpr double kInBlack = 10, kInWhite = 240, kOutBlack = 0, kOutWhite = 255;

std::unique_ptr<ui::AppState> levels_dialog_over_one_layer() {
  auto s = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  doc::Document d = doc::new_document("levels", kLevelsW, kLevelsH, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("pixels", bench::full_rgba8_surface(2560)));
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].active_layer_id = s->engine.slots[0].document->layers.back().id;
  s->dialogs.push_back(ui::OpenDialog{1, ui::DialogKind::Command,
                                      {{"__command", "image.adjustments.levels"}, {"__adjust", "levels"},
                                       {"__preview", true}, {"inBlack", kInBlack}, {"gamma", 1.2},
                                       {"inWhite", kInWhite}, {"outBlack", kOutBlack}, {"outWhite", kOutWhite}}});
  return s;
}

// A gamma step, then the whole preview composited: what the canvas needs of a slider move before it
// shows every pixel of the layer changed.
void BM_AdjustPreviewLevels5MP(benchmark::State& st) {
  auto s = levels_dialog_over_one_layer();
  int n = 0;
  for (auto _ : st) {
    s->dialogs[0].fields["gamma"] = 1.0 + 0.01 * (n++ % 50);
    const ui::AdjustDialogPreview* p = ui::adjust_dialog_preview(*s, 0);
    if (!p || !p->document) {
      st.SkipWithError("no preview");
      break;
    }
    const compose::RgbaBuffer shown = compose::composite_document(*p->document);
    benchmark::DoNotOptimize(shown.pixels.data());
  }
  st.counters["pixels"] = static_cast<double>(kLevelsW) * kLevelsH;
}
BENCHMARK(BM_AdjustPreviewLevels5MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same Levels setting as a straightforward loop, one pixel and channel at a time with its
// own power, over the same number of interleaved RGBA8 pixels.
void BM_AdjustPreviewLevels5MPReference(benchmark::State& st) {
  const size_t count = size_t{kLevelsW} * kLevelsH;
  std::vector<uint8_t> src(count * 4), dst(count * 4);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7);
  int n = 0;
  for (auto _ : st) {
    const double gamma = 1.0 + 0.01 * (n++ % 50);
    for (size_t i = 0; i < count; ++i) {
      for (size_t c = 0; c < 3; ++c) {
        const double t = std::clamp((src[i * 4 + c] - kInBlack) / (kInWhite - kInBlack), 0.0, 1.0);
        const double v = kOutBlack + std::pow(t, 1.0 / gamma) * (kOutWhite - kOutBlack);
        dst[i * 4 + c] = static_cast<uint8_t>(std::lround(v));
      }
      dst[i * 4 + 3] = src[i * 4 + 3];
    }
    benchmark::DoNotOptimize(dst.data());
  }
  st.SetLabel("plain per-pixel Levels loop");
}
BENCHMARK(BM_AdjustPreviewLevels5MPReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 10240 × 10240 layer (104,857,600 pixels) under a Levels preview: the reduced copy at factor 4 that
// a canvas zoomed to 25 % or below draws, made once per base and factor.
constexpr int32_t kProxySide = 10240;

void BM_PreviewProxy100MP(benchmark::State& st) {
  doc::Document d = doc::new_document("huge", kProxySide, kProxySide, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("pixels", bench::full_rgba8_surface(kProxySide)));
  const doc::LayerId target = d.layers.back().id;
  std::optional<doc::Document> base = ui::build_preview_base(d, target);
  if (!base) {
    st.SkipWithError("no preview base");
    return;
  }
  for (auto _ : st) {
    doc::Document proxy = ui::build_preview_proxy(*base, 4);
    if (proxy.width != kProxySide / 4) st.SkipWithError("wrong proxy size");
    benchmark::DoNotOptimize(proxy.layers.data());
  }
  st.counters["pixels"] = static_cast<double>(kProxySide) * kProxySide;
}
BENCHMARK(BM_PreviewProxy100MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one memcpy of the source's RGBA8 bytes (400 MiB) into a buffer already mapped.
void BM_PreviewProxy100MPReference(benchmark::State& st) {
  const size_t bytes = size_t{kProxySide} * kProxySide * 4;
  std::vector<uint8_t> src(bytes, 1), dst(bytes, 0);
  for (auto _ : st) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  st.SetLabel("memcpy of the source");
}
BENCHMARK(BM_PreviewProxy100MPReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
