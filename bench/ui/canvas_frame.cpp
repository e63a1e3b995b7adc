// The CPU canvas on a 20-layer 8192² RGBA8 document (its texture 4096², a quarter of the pixels):
// - BM_CanvasFrame: one headless toolkit frame of the canvas that pans and zooms, the texture current,
//   so the frame is view upkeep, the texture look-up, the grid and the draw list; 60 fps needs < 16.7 ms.
// - BM_TileEditToScreen: a 256² edit of the top layer (made outside the timing) until its part of the
//   texture holds the new pixels: the change rectangle, the reduced composite of that part through
//   every layer, the 8-bit conversion and the texture update.
// The layers share their tiles (the memory of one layer), with different opacities and blend modes so
// every layer is composited.
// - BM_CpuCanvasWindowRefresh: a 300000² one-colour document refreshed as the window its view needs,
//   /0 fitted (the window made again each time), /1 at 100 % (each refresh moves the view past the
//   window's margin), so each composites a whole window and converts it to the texture's bytes.
// - BM_CanvasWindowEffectsAtFit: the fitted window of a 102400² document holding a shape layer with a
//   drop shadow, composited at the fit's level (1/64) as both canvases do.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <vector>

#include "engine/engine.hpp"
#include "support/bench_surfaces.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/canvas/view/canvas_window.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/canvas_imgui.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"
#include "vector/live_shape.hpp"

using namespace qv;

namespace {

constexpr int32_t kSide = 8192;
constexpr int kLayers = 20;

std::unique_ptr<ui::AppState> big_document() {
  auto s = ui::new_app_state(engine::new_engine(), ui::PlatformServices{});
  doc::Document d = doc::new_document("big", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  const raster::Surface pixels = bench::full_rgba8_surface(kSide);
  const color::BlendMode modes[] = {color::BlendMode::Normal, color::BlendMode::Multiply, color::BlendMode::Screen,
                                    color::BlendMode::Overlay};
  for (int i = 0; i < kLayers; ++i) {
    doc::Layer layer = doc::new_layer("layer " + std::to_string(i), pixels);
    layer.opacity = i == 0 ? 1.0f : 0.5f;
    layer.blend = i == 0 ? color::BlendMode::Normal : modes[i % 4];
    d.layers.push_back(std::move(layer));
  }
  engine::add_document(s->engine, std::move(d));
  s->engine.preferences.tools.overscroll = true;
  return s;
}

struct Fixture {
  std::unique_ptr<ui::AppState> state = big_document();
  ui::MemoryTextureStore store;
  Fixture() {
    ui::sync_document_views(*state);
    (void)ui::cpu_canvas_texture(*state, store, 0);  // the first, full composite
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CanvasFrame(benchmark::State& st) {
  Fixture& f = fixture();
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  const ui::CanvasRect host{0, 40, 1600, 976};
  const auto frame_at = [&](const ui::CanvasView& view) {
    f.state->views[0] = view;
    ImGui::GetIO().MousePos = ImVec2(700, 500);
    ImGui::NewFrame();
    ui::draw_document_canvas(*f.state, f.store, 0, host);
    ImGui::Render();
  };
  // The first frame makes the backdrop's dot texture in the same store; the document's texture is
  // what must stay as it is from then on.
  frame_at(f.state->views[0]);
  const uint64_t creates = f.store.creates, updates = f.store.updates;
  // 120 views a second apart: zooms from 10 % to 100 % and back while the centre sweeps the document,
  // so every frame draws another part of the picture and grid.
  std::vector<ui::CanvasView> views;
  for (int i = 0; i < 120; ++i) {
    const double t = i / 120.0;
    ui::CanvasView v;
    v.doc_size = {kSide, kSide};
    v.fit_pending = false;
    v.zoom = static_cast<float>(0.1 + 0.9 * (t < 0.5 ? 2 * t : 2 - 2 * t));
    v.center = {static_cast<float>(kSide * t), static_cast<float>(kSide * (0.25 + 0.5 * t))};
    views.push_back(v);
  }
  size_t frame = 0;
  for (auto _ : st) {
    frame_at(views[frame++ % views.size()]);
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  if (f.store.creates != creates || f.store.updates != updates) st.SkipWithError("a still document was composited");
  st.counters["fps"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_CanvasFrame)->Unit(benchmark::kMicrosecond);

void BM_TileEditToScreen(benchmark::State& st) {
  Fixture& f = fixture();
  engine::DocumentSlot& slot = f.state->engine.slots[0];
  int n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    // A new top-layer tile at a different place each time: the layer's copy shares every other tile.
    doc::Document d = *slot.document;
    auto& surface = std::get<raster::Surface>(d.layers.back().content);
    const int32_t tx = (n * 7) % (kSide / raster::kTileSize), ty = (n * 3) % (kSide / raster::kTileSize);
    const std::array<float, 4> c{static_cast<float>(n % 256) / 255.0f, 0.2f, 0.7f, 1.0f};
    raster::insert_tile(surface, {tx, ty}, raster::solid_tile(surface.format, c));
    slot.document = std::make_shared<const doc::Document>(std::move(d));
    ++slot.revision;
    slot.dirty_region = geom::Rect{tx * raster::kTileSize, ty * raster::kTileSize, (tx + 1) * raster::kTileSize,
                                   (ty + 1) * raster::kTileSize};
    ++n;
    st.ResumeTiming();
    benchmark::DoNotOptimize(ui::cpu_canvas_texture(*f.state, f.store, 0));
  }
  if (f.state->canvas.perf.last_refresh != "rect") st.SkipWithError("the edit was not refreshed as a rectangle");
  st.counters["refresh_px"] = static_cast<double>(f.state->canvas.perf.last_refresh_px);
  st.counters["composite_ms"] = f.state->canvas.perf.composite_ms;
  st.counters["upload_ms"] = f.state->canvas.perf.upload_ms;
}
BENCHMARK(BM_TileEditToScreen)->Unit(benchmark::kMillisecond);

void BM_CpuCanvasWindowRefresh(benchmark::State& st) {
  constexpr uint32_t kHuge = 300000;
  auto s = ui::new_app_state(engine::new_engine(), ui::PlatformServices{});
  doc::Document d = doc::new_document("w", kHuge, kHuge, raster::ColorMode::Rgb, raster::SampleType::U8);
  const std::array<float, 4> fill{0.8f, 0.2f, 0.1f, 1.0f};
  d.layers.push_back(doc::new_layer(
      "Fill",
      raster::new_surface_with_default({raster::ColorMode::Rgb, raster::SampleType::U8, true}, fill)));
  engine::add_document(s->engine, std::move(d));
  ui::MemoryTextureStore store;
  const bool fitted = st.range(0) == 0;
  const std::array<ui::CanvasViewRequest, 2> views =
      fitted ? std::array<ui::CanvasViewRequest, 2>{ui::CanvasViewRequest{{0, 0, 300000, 300000}, 0.004f},
                                                    ui::CanvasViewRequest{{0, 0, 300000, 300000}, 0.004f}}
             : std::array<ui::CanvasViewRequest, 2>{
                   ui::CanvasViewRequest{{0, 0, 1280, 800}, 1.0f},
                   ui::CanvasViewRequest{{100000, 100000, 101280, 100800}, 1.0f}};
  uint64_t texels = 0;
  size_t i = 0;
  for (auto _ : st) {
    // Every fitted view is served by the one window: it is forgotten so each refresh makes it again.
    if (fitted && !s->canvas.cpu_textures.empty())
      s->canvas.cpu_textures.begin()->second.window_region.reset();
    benchmark::DoNotOptimize(ui::cpu_canvas_texture(*s, store, 0, views[i++ % 2]));
    if (s->canvas.perf.last_refresh != "window") st.SkipWithError("not refreshed as a window");
    texels += s->canvas.perf.last_refresh_px;
  }
  st.SetItemsProcessed(static_cast<int64_t>(texels));
}
BENCHMARK(BM_CpuCanvasWindowRefresh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CanvasWindowEffectsAtFit(benchmark::State& st) {
  constexpr uint32_t kHuge = 102400, kFit = 1600;
  const double u = kHuge / 64.0;
  doc::Document d = doc::new_document("fx", kHuge, kHuge, raster::ColorMode::Rgb, raster::SampleType::U8);
  vector::ShapeContent shape;
  shape.path = vector::rect_path(16 * u, 16 * u, 24 * u, 24 * u);
  shape.fill =
      vector::Fill{vector::Fill::Solid{color::Color{raster::ColorMode::Rgb, {0.9f, 0.2f, 0.1f, 0}, 1.0f}}};
  doc::Layer l = doc::new_layer("Square", shape);
  doc::DropShadow shadow;
  shadow.color = color::Color{raster::ColorMode::Rgb, {0, 0, 0, 0}, 1.0f};
  shadow.common.opacity = 0.75f;
  shadow.distance = static_cast<float>(2 * u);
  shadow.size = static_cast<float>(u);
  l.effects.items = {shadow};
  d.layers.push_back(std::move(l));
  const ui::CanvasWindow fit = ui::canvas_view_window(
      kHuge, kHuge,
      ui::CanvasViewRequest{doc::canvas_rect(d), static_cast<float>(kFit) / static_cast<float>(kHuge)});
  const geom::Rect texels{0, 0, static_cast<int32_t>(fit.width), static_cast<int32_t>(fit.height)};
  for (auto _ : st) {
    const ui::CanvasWindowComposite composite(d, fit, texels);
    if (composite.box_filtered()) st.SkipWithError("box-filtered from the full resolution");
    benchmark::DoNotOptimize(composite.band(texels));
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * texels.area());
}
BENCHMARK(BM_CanvasWindowEffectsAtFit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
