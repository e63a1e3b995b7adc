// The Blur Gallery over a 6000 × 4000 (24-megapixel) layer of full tiles. The preview: the Iris Blur
// run through the catalogue command on the copy reduced by the canvas's proxy factor (4 here, 1500 ×
// 1000), as the open dialog's preview does after every handle move, against the same blur on the full
// layer (what OK runs). The handles: one frame of `blur_gallery_handles` while the centre is dragged
// (store the pin, hit-test, drag, store again, build the overlay).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <array>
#include <memory>
#include <string>

#include "algo/focus_levels.hpp"
#include "commands/catalogue.hpp"
#include "compose/proxy.hpp"
#include "engine/engine.hpp"
#include "support/bench_surfaces.hpp"
#include "support/thread_pair.hpp"
#include "ui/canvas/gestures/blur_handles.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/canvas/view/view.hpp"
#include "ui/state/app_state.hpp"

namespace {

using namespace qv;
using nlohmann::json;

constexpr uint32_t kW = 6000, kH = 4000;

std::unique_ptr<ui::AppState> gallery_over_24_megapixels() {
  auto s = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  doc::Document d = doc::new_document("big", kW, kH, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("pixels", bench::full_rgba8_surface(6144)));
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].active_layer_id = s->engine.slots[0].document->layers.back().id;
  s->dialogs.push_back(ui::OpenDialog{1,
                                      ui::DialogKind::Command,
                                      {{"__command", "filter.blurGallery.irisBlur"},
                                       {"__filter", true},
                                       {"__preview", true},
                                       {"blur", 15},
                                       {"centerX", 0.5},
                                       {"centerY", 0.5},
                                       {"radiusX", 0.35},
                                       {"radiusY", 0.25},
                                       {"feather", 0.5}}});
  return s;
}

void BM_BlurGalleryPreview(benchmark::State& st) {
  auto s = gallery_over_24_megapixels();
  const engine::DocumentSlot& slot = s->engine.slots[0];
  const bool proxy = st.range(0) == 1;
  const uint32_t f = proxy ? ui::proxy_factor(kW, kH) : 1;
  int n = 0;
  const bench::ThreadPair threads(tbb::this_task_arena::max_concurrency(), 0);
  for (auto _ : st) {
    json params = ui::dialog_fields_to_params(s->dialogs[0].fields);
    params["centerX"] = 0.5 + 0.01 * (n++ % 2);  // a moved pin: nothing cached
    auto preview = ui::run_filter_preview(s->engine, *slot.document, slot.active_layer_id,
                                          "filter.blurGallery.irisBlur", params, f, std::nullopt);
    if (!preview) {
      st.SkipWithError("no preview");
      return;
    }
    benchmark::DoNotOptimize(preview);
  }
  threads.report(st);
  st.SetLabel(proxy ? "proxy factor " + std::to_string(f) : "full size (what OK runs)");
}
BENCHMARK(BM_BlurGalleryPreview)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The preview while a pin is dragged, at the proxy, for each focus-map blur with two pins (Tilt-Shift
// has its one centre), as the canvas runs it: the reduced copy made once for the unchanged document
// (the preview cache keeps it) and the Gaussian levels kept while the dialog is open (the canvas holds
// them), the filter run afresh each iteration as the pin moves. No peer: peer_threads is 0.
// Args: the blur (0 Field Blur, 1 Iris Blur, 2 Tilt-Shift) and the worker threads (one thread's CPU time
// is the steadier figure on a loaded machine).
void BM_BlurGalleryDragPreview(benchmark::State& st) {
  auto s = gallery_over_24_megapixels();
  const tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                                    static_cast<size_t>(st.range(1)));
  const engine::DocumentSlot& slot = s->engine.slots[0];
  const uint32_t f = ui::proxy_factor(kW, kH);
  static constexpr std::array<const char*, 3> kCommands{
      "filter.blurGallery.fieldBlur", "filter.blurGallery.irisBlur", "filter.blurGallery.tiltShift"};
  const auto kind = static_cast<size_t>(st.range(0));
  const doc::Document reduced = ui::reduce_for_filter_preview(*slot.document, f);
  const std::shared_ptr<const void> levels = algo::hold_focus_levels();
  int n = 0;
  const bench::ThreadPair pair(static_cast<int>(st.range(1)), 0);
  for (auto _ : st) {
    const double dx = 0.001 * (n++ % 2);
    json params;
    if (kind == 0)
      params["pins"] =
          json::array({{{"x", 0.3 + dx}, {"y", 0.5}, {"blur", 15}}, {{"x", 0.7}, {"y", 0.5}, {"blur", 0}}});
    else if (kind == 1)
      params["pins"] = json::array(
          {{{"x", 0.3 + dx}, {"y", 0.5}, {"radiusX", 0.2}, {"radiusY", 0.15}, {"feather", 0.5}, {"blur", 15}},
           {{"x", 0.7}, {"y", 0.5}, {"radiusX", 0.2}, {"radiusY", 0.15}, {"feather", 0.5}, {"blur", 15}}});
    else
      params = {{"blur", 15}, {"centerX", 0.5 + dx}, {"centerY", 0.5}, {"focus", 0.1}, {"transition", 0.15}};
    auto preview =
        ui::run_filter_preview_reduced(s->engine, reduced, slot.active_layer_id, kCommands[kind], params, f);
    if (!preview) {
      st.SkipWithError("no preview");
      return;
    }
    benchmark::DoNotOptimize(preview);
  }
  pair.report(st);
  st.SetLabel(std::string(kCommands[kind] + 19) + ", proxy factor " + std::to_string(f) + ", " +
              std::to_string(st.range(1)) + " threads");
}
BENCHMARK(BM_BlurGalleryDragPreview)
    ->ArgsProduct({{0, 1, 2}, {1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The reduced copy alone, which every preview run makes afresh.
void BM_BlurGalleryProxyCopy(benchmark::State& st) {
  auto s = gallery_over_24_megapixels();
  const uint32_t f = ui::proxy_factor(kW, kH);
  for (auto _ : st) benchmark::DoNotOptimize(compose::build_proxy_document(*s->engine.slots[0].document, f));
}
BENCHMARK(BM_BlurGalleryProxyCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlurGalleryHandlesFrame(benchmark::State& st) {
  auto s = gallery_over_24_megapixels();
  ui::CanvasMapping map;
  map.rect = {0, 0, 1200, 800};
  map.zoom = 0.2f;
  map.center = {kW / 2.0f, kH / 2.0f};
  ui::BlurHandlesFrame out;
  ui::BlurHandlesInput in;
  in.primary_down = true;
  in.pressed = true;
  in.pointer = in.hover = std::array<float, 2>{600, 400};
  ui::blur_gallery_handles(*s, in, map, out);  // the press on the centre starts the drag
  in.pressed = false;
  int n = 0;
  for (auto _ : st) {
    const float x = 600.0f + static_cast<float>(n++ % 40);
    in.pointer = in.hover = std::array<float, 2>{x, 400};
    ui::blur_gallery_handles(*s, in, map, out);
    benchmark::DoNotOptimize(out.shapes.data());
  }
  if (!s->dialogs[0].fields.contains(ui::kBlurDragKey)) st.SkipWithError("no drag");
}
BENCHMARK(BM_BlurGalleryHandlesFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
